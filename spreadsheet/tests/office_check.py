#!/usr/bin/env python3
"""Opens workbooks in LibreOffice (headless, a private profile of its own)
and reports what it finds as JSON: the sheets in their order, every pivot
table with its source, its fields and their functions, its output as
opened and after a refresh, every formula cell with the value LibreOffice
computes, every value cell with the kind of its number format, and every
chart with the ranges and values of its series and categories as
LibreOffice reads them.

An argument typed:LANGUAGE:FILE instead has LibreOffice read each line of
FILE (UTF-8) as text typed into a cell under that language (a Windows
language id, 1033 for English (USA)): its text import with numbers, dates,
times, percentages and currency recognised as typed input is. The report
gives each line's cell: its kind, its value and the kind of its format.

Usage: office_check.py OUT.json WORKBOOK|typed:LANGUAGE:FILE...

One LibreOffice runs for all the workbooks, on a pipe and profile no other
instance shares, and is ended before the script returns.
"""
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
import uuid

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException

FORMULA_CELLS = 16  # com.sun.star.sheet.CellFlags.FORMULA
VALUE_CELLS = 1 | 2  # com.sun.star.sheet.CellFlags.VALUE | DATETIME
DEFINED_FORMAT = 1  # com.sun.star.util.NumberFormat.DEFINED, a flag beside the kind
RESULT_RANGE = 2  # com.sun.star.sheet.DataPilotOutputRangeType.RESULT


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def address(doc, a):
    return {
        "sheet": doc.Sheets.getByIndex(a.Sheet).Name,
        "range": [a.StartColumn, a.StartRow, a.EndColumn, a.EndRow],
    }


def grid(sheet, a):
    cells = sheet.getCellRangeByPosition(a.StartColumn, a.StartRow, a.EndColumn, a.EndRow)
    return [list(row) for row in cells.getDataArray()]


def names(fields):
    return [f.Name for f in fields]


def pivot(doc, sheet, table):
    out = {
        "name": table.Name,
        "sheet": sheet.Name,
        "source": address(doc, table.getSourceRange()),
        "rows": names(table.getRowFields()),
        "columns": names(table.getColumnFields()),
        "pages": names(table.getPageFields()),
        "data": [{"name": f.Name, "function": f.Function.value}
                 for f in table.getDataFields()],
    }
    out["opened"] = {"output": address(doc, table.getOutputRange()),
                     "cells": grid(sheet, table.getOutputRange())}
    table.refresh()
    result = table.getOutputRangeByType(RESULT_RANGE)
    out["refreshed"] = {"output": address(doc, table.getOutputRange()),
                        "cells": grid(sheet, table.getOutputRange()),
                        "result": address(doc, result),
                        "values": grid(sheet, result)}
    return out


def formulas(sheet):
    found = []
    ranges = sheet.queryContentCells(FORMULA_CELLS)
    cells = ranges.getCells().createEnumeration()
    while cells.hasMoreElements():
        c = cells.nextElement()
        a = c.getCellAddress()
        found.append({"sheet": sheet.Name, "col": a.Column, "row": a.Row,
                      "formula": c.getFormula(), "value": c.getValue(),
                      "text": c.getString(), "error": c.getError()})
    return found


def sequence(seq):
    if seq is None:
        return None
    # An empty cell reads as NaN, which JSON has no word for.
    data = [None if isinstance(v, float) and math.isnan(v) else v for v in seq.getData()]
    return {"range": seq.getSourceRangeRepresentation(), "data": data}


def chart(sheet, name, embedded):
    out = {"sheet": sheet.Name, "name": name, "series": [], "categories": None}
    diagram = embedded.getFirstDiagram()
    for system in diagram.getCoordinateSystems():
        categories = system.getAxisByDimension(0, 0).getScaleData().Categories
        if categories is not None and out["categories"] is None:
            out["categories"] = sequence(categories.getValues())
        for kind in system.getChartTypes():
            for series in kind.getDataSeries():
                for data in series.getDataSequences():
                    out["series"].append({"label": sequence(data.getLabel()),
                                          "values": sequence(data.getValues())})
    return out


def format_kind(doc, cell):
    return doc.NumberFormats.getByKey(cell.NumberFormat).Type & ~DEFINED_FORMAT


def values(doc, sheet):
    found = []
    ranges = sheet.queryContentCells(VALUE_CELLS)
    cells = ranges.getCells().createEnumeration()
    while cells.hasMoreElements() and len(found) < 1000:
        c = cells.nextElement()
        a = c.getCellAddress()
        found.append({"sheet": sheet.Name, "col": a.Column, "row": a.Row,
                      "value": c.getValue(), "format": format_kind(doc, c)})
    return found


def typed(desktop, language, path):
    """Each line of the file as LibreOffice types it under the language."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")[:-1]
    url = uno.systemPathToFileUrl(os.path.abspath(path))
    # Tab-separated, no text delimiter, UTF-8 (76), from line 1, the
    # language, quoted fields not forced to text, special numbers detected.
    options = "9,,76,1,,%s,false,true" % language
    doc = desktop.loadComponentFromURL(url, "_blank", 0, (
        prop("Hidden", True), prop("FilterName", "Text - txt - csv (StarCalc)"),
        prop("FilterOptions", options)))
    try:
        sheet = doc.Sheets.getByIndex(0)
        cells = []
        for i, text in enumerate(lines):
            c = sheet.getCellByPosition(0, i)
            cells.append({"text": text, "type": c.getType().value, "value": c.getValue(),
                          "string": c.getString(), "format": format_kind(doc, c)})
        return {"language": language, "cells": cells}
    finally:
        doc.close(True)


def inspect(desktop, path):
    url = uno.systemPathToFileUrl(os.path.abspath(path))
    doc = desktop.loadComponentFromURL(url, "_blank", 0, (prop("Hidden", True),))
    if doc is None:
        return {"file": path, "opened": False}
    try:
        doc.calculateAll()
        report = {"file": path, "opened": True, "sheets": [], "pivots": [], "formulas": [],
                  "values": [], "charts": []}
        for i in range(doc.Sheets.Count):
            sheet = doc.Sheets.getByIndex(i)
            report["sheets"].append(sheet.Name)
            report["formulas"] += formulas(sheet)
            report["values"] += values(doc, sheet)
            tables = sheet.getDataPilotTables()
            for name in tables.ElementNames:
                report["pivots"].append(pivot(doc, sheet, tables.getByName(name)))
            charts = sheet.getCharts()
            for name in charts.ElementNames:
                report["charts"].append(
                    chart(sheet, name, charts.getByName(name).getEmbeddedObject()))
        return report
    finally:
        doc.close(True)


def main():
    out, files = sys.argv[1], sys.argv[2:]
    profile = tempfile.mkdtemp(prefix="zel-office-")
    pipe = "zel-office-" + uuid.uuid4().hex
    office = subprocess.Popen(
        ["soffice", "--headless", "--invisible", "--nologo", "--norestore", "--nodefault",
         "--nolockcheck", "-env:UserInstallation=" + uno.systemPathToFileUrl(profile),
         "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % pipe],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        # The office accepts once it has started, which takes minutes on a
        # loaded machine: wait for that (or for the office to end); the
        # deadline only guards against an office that hangs.
        ctx = None
        deadline = time.monotonic() + 600
        while ctx is None:
            try:
                ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            except NoConnectException:
                if office.poll() is not None:
                    sys.exit("soffice ended (status %s) before it accepted" % office.returncode)
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.2)
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        version = ctx.ServiceManager.createInstanceWithContext(
            "com.sun.star.configuration.ConfigurationProvider", ctx).createInstanceWithArguments(
                "com.sun.star.configuration.ConfigurationAccess",
                (prop("nodepath", "/org.openoffice.Setup/Product"),)).getByName("ooSetupVersionAboutBox")
        reports = [inspect(desktop, f) for f in files if not f.startswith("typed:")]
        inputs = [typed(desktop, *f.split(":", 2)[1:]) for f in files if f.startswith("typed:")]
        with open(out, "w") as f:
            json.dump({"version": version, "workbooks": reports, "typed": inputs}, f)
        try:
            desktop.terminate()
        except Exception:
            pass  # the bridge goes down with the office
        office.wait(timeout=60)
    finally:
        if office.poll() is None:
            office.kill()
            office.wait()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
