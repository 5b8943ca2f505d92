#!/usr/bin/python3
"""Makes the Word files that the import tests read.

Run by hand, not by the build or CI (which use the committed files):

    apt-get install python3-docx libreoffice-writer-nogui
    /usr/bin/python3 tests/data/word/make_fixtures.py

apuntes.docx is written by python-docx (its own template: styles, list styles
whose numbering comes from the style, a table style, an inline picture, a page
break). apuntes-office.docx is the same document opened and saved again by
LibreOffice, which writes its own styles, numbering and direct formatting.
"""
import os
import shutil
import struct
import subprocess
import tempfile
import zlib

import docx
from docx.enum.text import WD_BREAK
from docx.shared import Pt, RGBColor, Cm

HERE = os.path.dirname(os.path.abspath(__file__))


def png(width, height, rgb):
    """A solid-colour PNG, made without an imaging library."""
    row = b"\x00" + bytes(rgb) * width
    raw = row * height

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def write_notes(path, picture):
    d = docx.Document()
    d.core_properties.author = "Velora"
    d.add_heading("Tema 1: La célula", level=1)
    p = d.add_paragraph("La célula es la unidad básica de la vida. ")
    p.add_run("Todos los seres vivos").bold = True
    p.add_run(" están formados por ")
    p.add_run("células").italic = True
    p.add_run(".")
    d.add_heading("Partes de la célula", level=2)
    for text in ("Membrana plasmática", "Citoplasma", "Núcleo"):
        d.add_paragraph(text, style="List Bullet")
    d.add_paragraph("Pasos de la mitosis:")
    for text in ("Profase", "Metafase", "Anafase", "Telofase"):
        d.add_paragraph(text, style="List Number")
    table = d.add_table(rows=3, cols=2)
    table.style = "Table Grid"
    for r, (a, b) in enumerate((("Orgánulo", "Función"), ("Mitocondria", "Energía"), ("Ribosoma", "Proteínas"))):
        table.cell(r, 0).text = a
        table.cell(r, 1).text = b
    d.add_paragraph("Figura 1:")
    d.add_picture(picture, width=Cm(4))
    p = d.add_paragraph("¿Qué pasa después? ")
    run = p.add_run("¡Sigue leyendo!")
    run.font.color.rgb = RGBColor(0xC0, 0x00, 0x00)
    run.font.size = Pt(14)
    p.add_run().add_break(WD_BREAK.PAGE)
    d.add_heading("Tema 2: Genética", level=1)
    d.add_paragraph("El ADN guarda la información genética en el núcleo de cada célula.")
    d.save(path)


def main():
    work = tempfile.mkdtemp()
    try:
        picture = os.path.join(work, "figura.png")
        with open(picture, "wb") as f:
            f.write(png(64, 32, (40, 120, 200)))
        notes = os.path.join(HERE, "apuntes.docx")
        write_notes(notes, picture)
        shutil.copy(notes, os.path.join(work, "apuntes-office.docx"))
        out = os.path.join(work, "out")
        subprocess.run(
            ["soffice", "--headless", "-env:UserInstallation=file://" + os.path.join(work, "profile"),
             "--convert-to", "docx:MS Word 2007 XML", "--outdir", out, os.path.join(work, "apuntes-office.docx")],
            check=True, stdout=subprocess.DEVNULL)
        shutil.copy(os.path.join(out, "apuntes-office.docx"), os.path.join(HERE, "apuntes-office.docx"))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
