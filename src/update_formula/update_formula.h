#pragma once

// The to-do workbook processor: the description of the to-do sheet (CONFIG), the value
// converter rows are ordered by (get_sortable_value) and the processor (ExcelProcessor).

#include "update_formula/config.h"
#include "update_formula/excel_processor.h"
#include "update_formula/sortable_value.h"
