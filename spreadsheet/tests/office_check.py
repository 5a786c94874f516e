#!/usr/bin/env python3
"""Opens workbooks in LibreOffice (headless, a private profile of its own)
and reports what it finds as JSON: every pivot table with its source, its
fields and their functions, its output as opened and after a refresh, and
every formula cell with the value LibreOffice computes.

Usage: office_check.py OUT.json WORKBOOK...

One LibreOffice runs for all the workbooks, on a pipe and profile no other
instance shares, and is ended before the script returns.
"""
import json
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


def inspect(desktop, path):
    url = uno.systemPathToFileUrl(os.path.abspath(path))
    doc = desktop.loadComponentFromURL(url, "_blank", 0, (prop("Hidden", True),))
    if doc is None:
        return {"file": path, "opened": False}
    try:
        doc.calculateAll()
        report = {"file": path, "opened": True, "sheets": [], "pivots": [], "formulas": []}
        for i in range(doc.Sheets.Count):
            sheet = doc.Sheets.getByIndex(i)
            report["sheets"].append(sheet.Name)
            report["formulas"] += formulas(sheet)
            tables = sheet.getDataPilotTables()
            for name in tables.ElementNames:
                report["pivots"].append(pivot(doc, sheet, tables.getByName(name)))
        report["charts"] = list(doc.Sheets.ElementNames)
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
        reports = [inspect(desktop, f) for f in files]
        with open(out, "w") as f:
            json.dump({"version": version, "workbooks": reports}, f)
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
