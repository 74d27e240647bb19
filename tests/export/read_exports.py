#!/usr/bin/python3
"""Reads exported CSV, HTML and XLS files back the way their users' programs do and compares what
they hold with the recovered tables.

    read_exports.py WORK EXPECTED_JSON

EXPECTED_JSON: {"folders": {"csv": DIR, "html": DIR, "xls": DIR}, "libreoffice": true|false,
                "tables": {"db/table": {"columns": [...], "rows": [[...], ...]} | {"columns": [...], "count": N}}}
Each table's rows are compared exactly: from the CSV files with the csv module, the HTML files with
html.parser, the XLS files with xlrd, and, with "libreoffice", the XLS and HTML files as LibreOffice
opens them (one headless conversion to CSV per kind, for all files at once). A table given by its
row count is compared with the CSV reading. Prints every difference; exits 1 when there is one.
"""

import csv
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys

import xlrd

PART = re.compile(r"^(.*)_(\d+)\.(csv|html|xls)$")


def parts(folder, extension):
    """{"db/table": [path of part 0, part 1, ...]}"""
    found = {}
    for db in sorted(os.listdir(folder)):
        for name in os.listdir(os.path.join(folder, db)):
            m = PART.match(name)
            if m and m.group(3) == extension:
                found.setdefault(db + "/" + m.group(1), {})[int(m.group(2))] = os.path.join(folder, db, name)
    out = {}
    for table, numbered in found.items():
        assert sorted(numbered) == list(range(len(numbered))), "parts missing for " + table
        out[table] = [numbered[i] for i in range(len(numbered))]
    return out


def without_trailing_comma(row, path):
    # Every field is followed by a comma, so a row ends with one empty field (none for a row of
    # no values at all).
    if row:
        assert row[-1] == "", "no trailing comma in " + path
        return row[:-1]
    return row


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = [without_trailing_comma(r, path) for r in csv.reader(f)]
    return rows[0], rows[1:]


class TableParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.caption, self.charset = [], "", None
        self.cell = None
        self.in_caption = False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "meta" and "content" in attrs and "charset=" in attrs["content"]:
            self.charset = attrs["content"].split("charset=")[1]
        elif tag == "caption":
            self.in_caption = True
        elif tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self.cell = ""

    def handle_endtag(self, tag):
        if tag == "caption":
            self.in_caption = False
        elif tag in ("td", "th") and self.cell is not None:
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
        elif self.in_caption:
            self.caption += data


def read_html(path):
    raw = open(path, "rb").read()
    assert raw.startswith(b"\xff\xfe"), "no byte-order mark in " + path
    parser = TableParser()
    parser.feed(raw[2:].decode("utf-16-le"))
    parser.close()
    assert parser.charset == "UTF-16", "declared charset %r in %s" % (parser.charset, path)
    header = [unquote(name, path) for name in parser.rows[0]]
    return header, parser.rows[1:], parser.caption


def unquote(name, path):
    assert name.startswith('"') and name.endswith('"'), "header name %r not quoted in %s" % (name, path)
    return name[1:-1]


def read_xls(path, first):
    book = xlrd.open_workbook(path)
    sheet = book.sheet_by_index(0)
    assert book.sheet_names() == ["Sheet1"], path
    rows = []
    for r in range(sheet.nrows):
        cells = sheet.row(r)
        for c in cells:
            assert c.ctype in (xlrd.XL_CELL_TEXT, xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK), "%s: cell type %d" % (path, c.ctype)
        rows.append([c.value for c in cells])
    return from_sheet(rows, first, path)


def from_sheet(rows, first, path):
    """Header and data rows of a sheet as written: the header in row 0; in a table's first file
    row 1 is left empty and the rows start in row 2."""
    header = rows[0]
    data = rows[1:]
    if first and data:
        assert all(v == "" for v in data[0]), "row 1 of the first file is not empty: " + path
        data = data[1:]
    return header, data


def read_all(folder, extension, reader):
    tables = {}
    for table, paths in parts(folder, extension).items():
        header, data = None, []
        for i, path in enumerate(paths):
            h, rows = reader(path, i == 0)
            if header is None:
                header = h
            assert h == header, "header of %s differs from the first file's" % path
            data.extend(rows)
        tables[table] = {"columns": header, "rows": data}
    return tables


def conversion_cost(path, kind):
    """What a file costs LibreOffice to open, roughly: its size, and for HTML the square of its
    longest cell, whose import time grows that way."""
    size = os.path.getsize(path)
    if kind != "html":
        return size
    text = open(path, "rb").read()[2:].decode("utf-16-le")
    longest = max((len(c) for c in re.findall(r">([^<]*)<", text)), default=0)
    return size + longest * longest // 1000


def start_libreoffice(sources, kind, work, batches):
    """Starts the conversion of every file of sources ({table: [paths]}) to CSV in a few
    LibreOffice runs side by side, each with its own profile and about the same cost; returns the
    running processes and {table: [csv path per part]}."""
    files, converted = [], {}
    for t, (table, paths) in enumerate(sorted(sources.items())):
        for i, path in enumerate(paths):
            name = "t%04d_%d.%s" % (t, i, kind)
            files.append((conversion_cost(path, kind), name, path))
    inboxes = [[] for _ in range(batches)]
    loads = [0] * batches
    for size, name, path in sorted(files, reverse=True):
        b = loads.index(min(loads))
        inboxes[b].append((name, path))
        loads[b] += size
    outbox = os.path.join(work, "lo-%s-csv" % kind)
    shutil.rmtree(outbox, ignore_errors=True)
    os.makedirs(outbox)
    for t, (table, paths) in enumerate(sorted(sources.items())):
        converted[table] = [os.path.join(outbox, "t%04d_%d.csv" % (t, i)) for i in range(len(paths))]
    running = []
    for b, inbox_files in enumerate(inboxes):
        if not inbox_files:
            continue
        inbox = os.path.join(work, "lo-%s-%d" % (kind, b))
        shutil.rmtree(inbox, ignore_errors=True)
        os.makedirs(inbox)
        for name, path in inbox_files:
            shutil.copy(path, os.path.join(inbox, name))
        profile = "file://" + os.path.join(work, "lo-profile-%s-%d" % (kind, b))
        command = ["soffice", "--headless", "--norestore", "-env:UserInstallation=" + profile]
        if kind == "html":
            command += ["--infilter=HTML (StarCalc)"]
        # Field separator 44, text delimiter 34, UTF-8 (76), from line 1; cell contents as stored.
        command += ["--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false", "--outdir", outbox]
        running.append(subprocess.Popen(command + [os.path.join(inbox, n) for n, _ in inbox_files], cwd=inbox,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    return running, converted


def read_lo(converted, kind):
    tables = {}
    for table, paths in converted.items():
        header, data = None, []
        for i, path in enumerate(paths):
            with open(path, newline="", encoding="utf-8") as f:
                rows = list(csv.reader(f))
            if kind == "xls":
                h, body = from_sheet(rows, i == 0, path)
            else:
                # LibreOffice puts the caption, its line breaks included, in front of the first
                # header cell.
                caption, _, first_name = rows[0][0].rpartition("\n")
                assert caption.strip() == table.split("/")[1], "caption %r in %s" % (caption, path)
                h, body = [unquote(v, path) for v in [first_name] + rows[0][1:]], rows[1:]
            if header is None:
                header = h
            data.extend(body)
        tables[table] = {"columns": header, "rows": data}
    return tables


def calc_cell(value):
    """LibreOffice keeps a line break in a cell as one line feed."""
    return value.replace("\r\n", "\n")


def html_as_shown(value):
    """LibreOffice's HTML import reads white space as a browser shows it (a run of it as one space)
    and breaks words longer than 16,368 characters with a line feed: compared without it."""
    return "".join(value.split())


def xls_cell(value):
    """What an XLS cell holds of a value: at most 32,767 UTF-16 units, never half a pair."""
    units = value.encode("utf-16-le")
    if len(units) <= 2 * 32767:
        return value
    keep = 32767
    if 0xD800 <= int.from_bytes(units[2 * keep - 2:2 * keep], "little") <= 0xDBFF:
        keep -= 1
    return units[:2 * keep].decode("utf-16-le")


def as_in_sheet(want):
    """A sheet holds columns 0 to 255."""
    return {"columns": want["columns"][:256], "rows": [[xls_cell(v) for v in r[:256]] for r in want["rows"]]}


def compare(kind, got, expected, problems, shown=lambda v: v):
    if "xls" in kind:
        expected = {t: as_in_sheet(w) for t, w in expected.items()}
    for table, want in sorted(expected.items()):
        have = got.get(table)
        if have is None:
            problems.append("%s: %s has no file" % (kind, table))
            continue
        if have["columns"] != want["columns"]:
            problems.append("%s: %s columns %r, want %r" % (kind, table, have["columns"], want["columns"]))
        rows = want.get("rows")
        if rows is None:
            continue
        if len(have["rows"]) != len(rows):
            problems.append("%s: %s has %d rows, want %d" % (kind, table, len(have["rows"]), len(rows)))
            continue
        for n, (h, w) in enumerate(zip(have["rows"], rows)):
            w = [shown(v) for v in w]
            h = [shown(v) for v in h]
            if h != w:
                diff = [(c, a[:80], b[:80]) for c, (a, b) in enumerate(zip(h, w)) if a != b]
                problems.append("%s: %s row %d differs (column, got, want): %r%s" % (
                    kind, table, n, diff[:3], "" if len(h) == len(w) else " width %d, want %d" % (len(h), len(w))))
                break


def main():
    work, expected_path = sys.argv[1], sys.argv[2]
    want = json.load(open(expected_path, encoding="utf-8"))
    folders, expected = want["folders"], want["tables"]
    problems = []
    readings = {
        "csv": read_all(folders["csv"], "csv", lambda p, first: read_csv(p)),
        "html": read_all(folders["html"], "html", lambda p, first: read_html(p)[:2]),
        "xls": read_all(folders["xls"], "xls", read_xls),
    }
    # Tables given by their row count are compared with what the CSV files hold.
    for table, want in expected.items():
        if "rows" not in want:
            have = readings["csv"].get(table, {"rows": []})["rows"]
            if len(have) != want["count"]:
                problems.append("csv: %s has %d rows, want %d" % (table, len(have), want["count"]))
            want["rows"] = have
    for kind in ("csv", "html", "xls"):
        compare(kind, readings[kind], expected, problems)
    if want.get("libreoffice"):
        xls_runs, xls_csv = start_libreoffice(parts(folders["xls"], "xls"), "xls", work, 1)
        html_runs, html_csv = start_libreoffice(parts(folders["html"], "html"), "html", work, 3)
        for run in xls_runs + html_runs:
            if run.wait(timeout=600) != 0:
                problems.append("libreoffice: a conversion run failed")
        compare("libreoffice xls", read_lo(xls_csv, "xls"), expected, problems, calc_cell)
        compare("libreoffice html", read_lo(html_csv, "html"), expected, problems, html_as_shown)
    for p in problems:
        print(p)
    print("%d table(s), %d problem(s)" % (len(expected), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
