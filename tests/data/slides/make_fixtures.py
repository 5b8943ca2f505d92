#!/usr/bin/python3
"""Makes the slide deck that the import tests read.

Run by hand, not by the build or CI (which use the committed file):

    apt-get install libreoffice-impress-nogui python3-uno
    /usr/bin/python3 tests/data/slides/make_fixtures.py

Both decks are built by LibreOffice Impress through its scripting bridge and
saved in its PowerPoint format, with Impress's own masters, layouts, theme and
placeholders. apuntes.pptx (16:9): a title slide, a title-and-content slide
with a nested list, a table, a picture, a group beside a rotated shape and a
line, and speaker notes on three slides. repaso.pptx (4:3): a chart with a
title, and a text box of bold, italic and coloured runs.
"""
import os
import shutil
import struct
import subprocess
import tempfile
import time
import zlib

import uno
from com.sun.star.awt import Point, Size
from com.sun.star.beans import PropertyValue

HERE = os.path.dirname(os.path.abspath(__file__))
TITLE_SLIDE, TITLE_CONTENT, TITLE_ONLY = 0, 1, 19
PARAGRAPH_BREAK = 0


def png(width, height, colours):
    """A PNG of vertical bands of the colours, made without an imaging library."""
    band = width // len(colours)
    row = b"\x00" + b"".join(bytes(colours[min(x // band, len(colours) - 1)]) for x in range(width))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(row * height, 9))
            + chunk(b"IEND", b""))


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def connect(work):
    pipe = "velora_fixtures_%d" % os.getpid()
    office = subprocess.Popen(
        ["soffice", "--headless", "--invisible", "--norestore", "--nologo",
         "-env:UserInstallation=file://" + os.path.join(work, "profile"), "--accept=pipe,name=%s;urp;" % pipe],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    for _ in range(120):
        try:
            return office, resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        except Exception:
            time.sleep(0.5)
    office.kill()
    raise RuntimeError("LibreOffice did not start")


def place(shape, x, y, w, h):
    """Position and size in centimetres."""
    shape.Position = Point(int(x * 1000), int(y * 1000))
    shape.Size = Size(int(w * 1000), int(h * 1000))


def write_paragraphs(shape, items):
    """Paragraphs of (level, text) into a text shape."""
    text = shape.Text
    text.setString("")
    cursor = text.createTextCursor()
    for i, (_, line) in enumerate(items):
        if i:
            text.insertControlCharacter(cursor, PARAGRAPH_BREAK, False)
        text.insertString(cursor, line, False)
    paragraphs = text.createEnumeration()
    for level, _ in items:
        paragraphs.nextElement().NumberingLevel = level


def set_notes(page, line):
    notes = page.NotesPage
    for i in range(notes.Count):
        shape = notes.getByIndex(i)
        if shape.ShapeType == "com.sun.star.presentation.NotesShape":
            shape.String = line
            return
    raise RuntimeError("no notes placeholder")


def new_page(doc, index, layout, title):
    page = doc.DrawPages.getByIndex(index) if index < doc.DrawPages.Count else doc.DrawPages.insertNewByIndex(index - 1)
    page.Layout = layout
    page.getByIndex(0).String = title
    return page


def build(doc, ctx, picture_url):
    pages = doc.DrawPages
    first = pages.getByIndex(0)
    first.Width, first.Height = 28000, 15750

    page = new_page(doc, 0, TITLE_SLIDE, "Tema 3: La fotosíntesis")
    page.getByIndex(1).String = "Biología, segundo trimestre"
    set_notes(page, "Empezar preguntando qué comen las plantas.")

    page = new_page(doc, 1, TITLE_CONTENT, "Las dos fases")
    write_paragraphs(page.getByIndex(1), [(0, "Fase luminosa"), (1, "En los tilacoides"), (0, "Ciclo de Calvin"),
                                          (1, "En el estroma")])
    set_notes(page, "La fase luminosa produce ATP y NADPH.")

    page = new_page(doc, 2, TITLE_ONLY, "Resumen")
    table = doc.createInstance("com.sun.star.drawing.TableShape")
    page.add(table)
    place(table, 3, 4.5, 22, 4.5)
    model = table.Model
    model.Columns.insertByIndex(0, 1)
    model.Rows.insertByIndex(0, 2)
    for c in range(2):
        model.Columns.getByIndex(c).Width = 11000
    for r in range(3):
        model.Rows.getByIndex(r).Height = 1500
    for r, row in enumerate((("Fase", "Lugar"), ("Luminosa", "Tilacoides"), ("Oscura", "Estroma"))):
        for c, value in enumerate(row):
            model.getCellByPosition(c, r).setString(value)

    page = new_page(doc, 3, TITLE_ONLY, "Un cloroplasto")
    provider = ctx.ServiceManager.createInstanceWithContext("com.sun.star.graphic.GraphicProvider", ctx)
    image = doc.createInstance("com.sun.star.drawing.GraphicObjectShape")
    page.add(image)
    image.Graphic = provider.queryGraphic((prop("URL", picture_url),))
    place(image, 8, 4, 12, 9)
    set_notes(page, "Señalar los tilacoides en la imagen.")

    page = new_page(doc, 4, TITLE_ONLY, "Ciclo del carbono")
    carbon = doc.createInstance("com.sun.star.drawing.RectangleShape")
    sugar = doc.createInstance("com.sun.star.drawing.EllipseShape")
    for shape, y, colour, label in ((carbon, 5, 0x9DC3E6, "CO2"), (sugar, 9, 0xA9D18E, "Glucosa")):
        page.add(shape)
        place(shape, 2, y, 6, 3)
        shape.FillColor = colour
        shape.String = label
    group = ctx.ServiceManager.createInstanceWithContext("com.sun.star.drawing.ShapeCollection", ctx)
    group.add(carbon)
    group.add(sugar)
    page.group(group)
    sun = doc.createInstance("com.sun.star.drawing.RectangleShape")
    page.add(sun)
    place(sun, 13, 9, 8, 2.5)
    sun.FillColor = 0xF4B183
    sun.String = "Energía solar"
    sun.RotateAngle = 3000
    line = doc.createInstance("com.sun.star.drawing.LineShape")
    page.add(line)
    place(line, 8, 6.5, 6, 0)
    line.LineColor = 0x404040
    line.LineWidth = 80


def build_review(doc):
    pages = doc.DrawPages
    first = pages.getByIndex(0)
    first.Width, first.Height = 25400, 19050

    page = new_page(doc, 0, TITLE_ONLY, "Producción de oxígeno")
    chart = doc.createInstance("com.sun.star.drawing.OLE2Shape")
    page.add(chart)
    chart.CLSID = "12dcae26-281f-416f-a234-c3086127382e"
    place(chart, 3, 5, 19, 11)
    model = chart.Model
    model.HasMainTitle = True
    model.Title.String = "Oxígeno por hora"

    page = new_page(doc, 1, TITLE_ONLY, "Para recordar")
    box = doc.createInstance("com.sun.star.drawing.TextShape")
    page.add(box)
    place(box, 2, 5, 20, 3)
    text = box.Text
    cursor = text.createTextCursor()
    for words, weight, posture, colour in (("La luz ", 100, 0, 0x000000), ("rompe ", 150, 0, 0x000000),
                                           ("el agua ", 100, 2, 0x000000), ("y libera oxígeno.", 100, 0, 0xC00000)):
        cursor.CharWeight, cursor.CharPosture, cursor.CharColor = weight, posture, colour
        text.insertString(cursor, words, False)


def save(desktop, work, name, fill):
    doc = desktop.loadComponentFromURL("private:factory/simpress", "_blank", 0, (prop("Hidden", True),))
    fill(doc)
    target = os.path.join(work, name)
    doc.storeToURL(uno.systemPathToFileUrl(target), (prop("FilterName", "Impress MS PowerPoint 2007 XML"),))
    doc.close(True)
    shutil.copy(target, os.path.join(HERE, name))


def main():
    work = tempfile.mkdtemp()
    office = None
    try:
        picture = os.path.join(work, "cloroplasto.png")
        with open(picture, "wb") as f:
            f.write(png(160, 120, ((60, 150, 60), (30, 100, 30), (200, 230, 120), (120, 60, 20))))
        office, ctx = connect(work)
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        save(desktop, work, "apuntes.pptx", lambda doc: build(doc, ctx, uno.systemPathToFileUrl(picture)))
        save(desktop, work, "repaso.pptx", build_review)
        try:
            desktop.terminate()
        except Exception:
            pass
    finally:
        if office:
            try:
                office.wait(timeout=30)
            except subprocess.TimeoutExpired:
                office.kill()
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
