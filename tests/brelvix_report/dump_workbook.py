"""Describes a workbook as openpyxl reads it, as JSON on standard output:
sheet names in order, and per sheet its extent, column widths and every cell
that holds a value or a style."""
import json
import sys

import openpyxl


def describe(cell):
    d = {}
    if cell.value is not None:
        v = cell.value
        d["v"] = v.isoformat() if hasattr(v, "isoformat") else v
    d["t"] = cell.data_type
    if cell.number_format != "General":
        d["fmt"] = cell.number_format
    f = cell.font
    if f.b:
        d["bold"] = True
    if f.u:
        d["u"] = f.u
    if f.sz is not None and float(f.sz) != 11:
        d["size"] = float(f.sz)
    if f.color is not None and f.color.type == "rgb" and f.color.rgb not in ("FF000000",):
        d["color"] = f.color.rgb
    a = cell.alignment
    if a.horizontal:
        d["h"] = a.horizontal
    if a.vertical:
        d["va"] = a.vertical
    b = cell.border
    sides = [s.style for s in (b.left, b.right, b.top, b.bottom)]
    if any(sides):
        d["border"] = "/".join(str(s) for s in sides)
    return d


def main(path):
    wb = openpyxl.load_workbook(path)
    out = {"sheets": wb.sheetnames, "active": wb.active.title, "detail": {}}
    for ws in wb:
        cells = {}
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is None and not cell.has_style:
                    continue
                cells[cell.coordinate] = describe(cell)
        widths = {k: v.width for k, v in ws.column_dimensions.items() if v.customWidth}
        out["detail"][ws.title] = {
            "max_row": ws.max_row,
            "max_column": ws.max_column,
            "widths": widths,
            "cells": cells,
        }
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
