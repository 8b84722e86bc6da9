#pragma once

#include "support/files.h"
#include "support/temp_dir.h"

namespace commands_test {

using ka_test::TempDir;
using ka_test::write_file;

} // namespace commands_test
