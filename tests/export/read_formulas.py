#!/usr/bin/env python3
"""Reads one XLS workbook as its users' programs do and prints what they found, as JSON: the
values xlrd gives for every cell of the first sheet ("xlrd": rows of [type name, value]), and,
with LibreOffice, the sheet as LibreOffice saves it to CSV ("calc": rows of texts) and the
formula of every cell as LibreOffice saves it in a flat OpenDocument file ("formulas": cell
address to formula text).

Usage: read_formulas.py WORKBOOK WORKDIR [libreoffice]
"""

import csv
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

import xlrd

TYPES = {xlrd.XL_CELL_EMPTY: "empty", xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number",
         xlrd.XL_CELL_DATE: "date", xlrd.XL_CELL_BOOLEAN: "boolean", xlrd.XL_CELL_ERROR: "error",
         xlrd.XL_CELL_BLANK: "blank"}


def column_name(c):
    name = ""
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        name = chr(65 + r) + name
    return name


def read_xlrd(path):
    sheet = xlrd.open_workbook(path).sheet_by_index(0)
    return [[[TYPES[c.ctype], c.value] for c in sheet.row(r)] for r in range(sheet.nrows)]


def convert(path, work, to):
    profile = "file://" + os.path.join(work, "lo-profile")
    subprocess.run(["soffice", "--headless", "--norestore", "-env:UserInstallation=" + profile,
                    "--convert-to", to, "--outdir", work, path],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=300)
    return os.path.join(work, os.path.splitext(os.path.basename(path))[0])


def read_calc(path, work):
    out = convert(path, work, "csv:Text - txt - csv (StarCalc):44,34,76,1") + ".csv"
    with open(out, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    formulas = {}
    flat = convert(path, work, "fods") + ".fods"
    table_ns = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
    table = ET.parse(flat).getroot().find(".//{%s}table" % table_ns)
    for r, row in enumerate(table.iter("{%s}table-row" % table_ns)):
        c = 0
        for cell in row:
            if not cell.tag.endswith("table-cell") and not cell.tag.endswith("covered-table-cell"):
                continue
            formula = cell.get("{%s}formula" % table_ns)
            if formula:
                formulas[column_name(c) + str(r + 1)] = re.sub(r"^of:", "", formula)
            c += int(cell.get("{%s}number-columns-repeated" % table_ns, "1"))
    return rows, formulas


def main():
    path, work = sys.argv[1], sys.argv[2]
    found = {"xlrd": read_xlrd(path)}
    if len(sys.argv) > 3 and sys.argv[3] == "libreoffice":
        found["calc"], found["formulas"] = read_calc(path, work)
    print(json.dumps(found))


if __name__ == "__main__":
    main()
