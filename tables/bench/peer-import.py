#!/usr/bin/python3
"""The cadastre import as an office would write it in Python, as the anchor of the import's figures.

    tables/bench/peer-import.py [--classifiers DIR] --into DIR FILE

It reads a cadastral plan of a territory (KPT 10) with lxml's iterparse, each parcel, zone and block
outline as the stream passes it, clearing what it has read, and writes the layer tables the
program's import writes (parcels, parts, blocks, zones and points, one set per district under
DIR/RR/DD, with a copy of the document in DIR/RR/DD/XML) through GDAL's "MapInfo File" driver:
the same columns and types (a logical column is one of a character there), the same values, regions built from the same units in the same order,
and every point (number, X, Y) written once. The document's certificate and coordinate systems,
which the schema puts after the objects, are read first from the file's tail (the whole file is
read for them only when the tail does not hold them).

Where it differs from the program's import: it reads plans of a territory only (no extracts,
passports or older schemas); it checks no value and refuses nothing (a broken file fails midway);
it writes into an empty folder (no lookup of rows already there, no archive tables); buildings
(ObjectsRealty) and unified land uses' members are not written; the tables get no index and no
style of their own. It prints the rows written per table.
"""

import argparse
import os
import re
import shutil
import sys

from lxml import etree
from osgeo import ogr, osr

ogr.UseExceptions()
osr.UseExceptions()

BOUNDS = "-5000000,-5000000,15000000,15000000"

# Columns as the program makes them: (name, type, width); C text, F float, D date, L logical.
PARCEL = [("НомерЗУ", "C", 10), ("НомерКК", "C", 15), ("КадастровыйНомер", "C", 30), ("ПредНомера", "C", 254),
          ("ТипЗУ", "C", 30), ("НомерЕЗ", "C", 30), ("ПлощадьУточ", "F", 0), ("ПогрешностьУточ", "F", 0),
          ("ПлощадьИная", "F", 0), ("ПогрешностьИная", "F", 0), ("ТипИнойПлощади", "C", 50), ("Адрес", "C", 254),
          ("Категория", "C", 254), ("РазрИспКод", "C", 15), ("РазрИсп", "C", 254), ("РазрИспПоДок", "C", 254),
          ("СистемаКоорд", "C", 254), ("ТипДок", "C", 50), ("НомерДок", "C", 30), ("ДатаДок", "D", 0),
          ("ВыдалДок", "C", 254), ("ОсобыеОтметки", "C", 254), ("ФайлДок", "C", 254)]
PART = [("НомерЧЗУ", "C", 10), ("НомерКК", "C", 15), ("КадастровыйНомер", "C", 30), ("ПлощадьУточ", "F", 0),
        ("ПогрешностьУточ", "F", 0), ("ПлощадьИная", "F", 0), ("ПогрешностьИная", "F", 0),
        ("ТипИнойПлощади", "C", 50), ("ВесьУчасток", "L", 0), ("ДатаНачала", "D", 0), ("ДатаОкончания", "D", 0),
        ("СистемаКоорд", "C", 254), ("ТипДок", "C", 50), ("НомерДок", "C", 30), ("ДатаДок", "D", 0),
        ("ВыдалДок", "C", 254), ("ФайлДок", "C", 254)]
POINT = [("Номер", "C", 15), ("X", "F", 0), ("Y", "F", 0), ("Mt", "F", 0), ("Закреп", "C", 254),
         ("ФайлДок", "C", 254)]
BLOCK = [("НомерКК", "C", 15), ("Площадь", "F", 0), ("СистемаКоорд", "C", 254), ("ТипДок", "C", 50),
         ("НомерДок", "C", 30), ("ДатаДок", "D", 0), ("ВыдалДок", "C", 254), ("ФайлДок", "C", 254)]
ZONE = [("УчетныйНомер", "C", 100), ("НомерКК", "C", 15), ("Наименование", "C", 254), ("Тип", "C", 70),
        ("СистемаКоорд", "C", 254), ("ТипДок", "C", 50), ("НомерДок", "C", 30), ("ДатаДок", "D", 0),
        ("ВыдалДок", "C", 254), ("ФайлДок", "C", 254)]
LAYERS = {"Участки": PARCEL, "ЧЗУ": PART, "Точки": POINT, "Кварталы": BLOCK, "Зоны": ZONE}


def local(el):
    tag = el.tag
    return tag[tag.rfind("}") + 1:] if isinstance(tag, str) else ""


def child(el, name):
    if el is None:
        return None
    for c in el:
        if local(c) == name:
            return c
    return None


def text(el):
    return "" if el is None else "".join(el.itertext())


def number(s):
    s = (s or "").strip().replace(",", ".")
    return float(s) if s else 0.0


def iso_date(s):
    m = re.match(r"\s*(\d{4})-(\d{2})-(\d{2})", s or "")
    return (int(m.group(1)), int(m.group(2)), int(m.group(3))) if m else None


def load_classifiers(folder):
    """Code -> text of each classifier the rows take (the first enumeration list of each file)."""
    out = {}
    for key, name in (("cat", "dCategories.xsd"), ("use", "dUtilizations.xsd"), ("zacrep", "dGeopoint_Zacrep.xsd"),
                      ("area", "dArea.xsd")):
        texts = {}
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            restriction = next(etree.parse(path).iter("{*}restriction"), None)
            for e in restriction if restriction is not None else []:
                code = e.get("value")
                if code is not None and code not in texts:
                    texts[code] = text(next(e.iter("{*}documentation"), None)).strip()
        out[key] = texts
    return out


def document_meta(path):
    """The certificate's number, date and issuer and the coordinate systems (id -> name)."""
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        f.seek(max(0, size - (1 << 20)))
        tail = f.read()
    found = {}
    for name in ("CertificationDoc", "CoordSystems"):
        m = re.search(rb"<(?:\w+:)?" + name.encode() + rb"[\s>].*?</(?:\w+:)?" + name.encode() + rb">", tail, re.S)
        if m:
            found[name] = etree.fromstring(re.sub(rb"<(/?)\w+:", rb"<\1", m.group(0)))
    if len(found) < 2:
        for _, el in etree.iterparse(path, events=("end",), tag=("{*}CertificationDoc", "{*}CoordSystems")):
            found[local(el)] = el
    cert, systems = found.get("CertificationDoc"), found.get("CoordSystems")
    issuer = (text(child(cert, "Appointment")) + " " + text(child(cert, "FIO"))).strip()
    coords = {}
    for c in systems if systems is not None else []:
        coords.setdefault((c.get("CsId") or "").lower(), c.get("Name") or "")
    return text(child(cert, "Number")), iso_date(text(child(cert, "Date"))), issuer, coords


class Tables:
    """The layer tables of each district, made on first use."""

    def __init__(self, root):
        self.root = root
        self.open = {}
        self.rows = {}
        self.driver = ogr.GetDriverByName("MapInfo File")
        self.srs = osr.SpatialReference()
        self.srs.SetLocalCS("Nonearth")
        self.srs.SetLinearUnits("Meter", 1.0)

    def layer(self, kind, key):
        rr, dd = key[0:2], key[3:5]
        name = "%s_%s_%s" % (kind, rr, dd)
        if name not in self.open:
            folder = os.path.join(self.root, rr, dd)
            os.makedirs(folder, exist_ok=True)
            ds = self.driver.CreateDataSource(os.path.join(folder, name + ".tab"))
            lyr = ds.CreateLayer(name, self.srs, ogr.wkbUnknown, ["BOUNDS=" + BOUNDS, "ENCODING=CP1251"])
            for col, typ, width in LAYERS[kind]:
                if typ == "C":
                    d = ogr.FieldDefn(col, ogr.OFTString)
                    d.SetWidth(width)
                elif typ == "F":
                    d = ogr.FieldDefn(col, ogr.OFTReal)
                elif typ == "D":
                    d = ogr.FieldDefn(col, ogr.OFTDate)
                else:
                    # The driver makes no logical column: "T" or "F" in a column of one character.
                    d = ogr.FieldDefn(col, ogr.OFTString)
                    d.SetWidth(1)
                lyr.CreateField(d)
            self.open[name] = (ds, lyr, LAYERS[kind])
            self.rows[name] = 0
        return name

    def write(self, name, values, geometry):
        _, lyr, columns = self.open[name]
        f = ogr.Feature(lyr.GetLayerDefn())
        for i, (col, typ, width) in enumerate(columns):
            v = values.get(col)
            if v is None:
                continue
            # The typed setter for texts: the generic one costs as much again in Python.
            if typ == "C":
                f.SetFieldString(i, v[:width])
            elif typ == "L":
                f.SetFieldString(i, "T" if v else "F")
            elif typ == "D":
                f.SetField(i, v[0], v[1], v[2], 0, 0, 0, 0)
            else:
                f.SetField(i, v)
        if geometry is not None:
            f.SetGeometryDirectly(geometry)
        lyr.CreateFeature(f)
        self.rows[name] += 1

    def close(self):
        for ds, _, _ in self.open.values():
            ds.FlushCache()
        self.open.clear()


class Import:
    def __init__(self, path, into, classifiers):
        self.path = path
        self.tables = Tables(into)
        self.cls = classifiers
        self.doc_number, self.doc_date, self.issuer, self.coords = document_meta(path)
        self.doc_file = "\\XML\\" + os.path.basename(path)
        self.copied = set()
        self.points = set()
        self.doc = {"ТипДок": "Кадастровый план территории", "НомерДок": self.doc_number, "ДатаДок": self.doc_date,
                    "ВыдалДок": self.issuer, "ФайлДок": self.doc_file}

    def coord_sys(self, spatial):
        return self.coords.get((spatial.get("EntSys") or "").lower(), "") if spatial is not None else ""

    def copy_document(self, key):
        folder = os.path.join(self.tables.root, key[0:2], key[3:5], "XML")
        if folder not in self.copied:
            os.makedirs(folder, exist_ok=True)
            shutil.copyfile(self.path, os.path.join(folder, os.path.basename(self.path)))
            self.copied.add(folder)

    def region(self, spatial, key, keep_order, with_points=True):
        """A region of the object's spatial elements (one ring each, the closing unit left out),
        the new points of its rings written to the district's points table (blocks write none)."""
        if spatial is None:
            return None
        points = self.tables.layer("Точки", key) if with_points else None
        poly = ogr.Geometry(ogr.wkbPolygon)
        for element in spatial:
            units = list(element)
            if len(units) > 1:
                units = units[:-1]
            if not keep_order:
                # In unit number order, a number met again dropped (the first stays).
                by_number = {}
                for u in units:
                    by_number.setdefault(int(number(u.get("SuNmb"))), u)
                units = [by_number[n] for n in sorted(by_number)]
            ordinates = [o for o in (child(u, "Ordinate") for u in units) if o is not None]
            # A ring of fewer than 3 points is left out, and so are its points.
            if len(ordinates) < 3:
                continue
            ring = ogr.Geometry(ogr.wkbLinearRing)
            for o in ordinates:
                x, y = number(o.get("X")), number(o.get("Y"))
                ring.AddPoint_2D(x, y)
                if points is None:
                    continue
                num = o.get("NumGeopoint")
                if num is None:
                    num = o.getparent().get("SuNmb") or ""
                if (num, x, y) not in self.points:
                    self.points.add((num, x, y))
                    pt = ogr.Geometry(ogr.wkbPoint)
                    pt.AddPoint_2D(x, y)
                    self.tables.write(points, {"Номер": num, "X": x, "Y": y, "Mt": number(o.get("DeltaGeopoint")),
                                               "Закреп": self.cls["zacrep"].get(o.get("GeopointZacrep") or "", ""),
                                               "ФайлДок": self.doc_file}, pt)
            ring.CloseRings()
            poly.AddGeometryDirectly(ring)
        return poly if poly.GetGeometryCount() > 0 else None

    def area(self, values, el, part):
        areas = child(el, "Areas")
        if areas is not None:
            # A list of areas: the refined one (code 009) and another one with its kind.
            for a in areas:
                code, value, error = text(child(a, "AreaCode")), child(a, "Area"), child(a, "Innccuracy")
                if code == "009":
                    if value is not None:
                        values["ПлощадьУточ"] = number(text(value))
                    if error is not None:
                        values["ПогрешностьУточ"] = number(text(error))
                else:
                    if value is not None:
                        values["ПлощадьИная"] = number(text(value))
                        values["ТипИнойПлощади"] = self.cls["area"].get(code, "")
                    if error is not None:
                        values["ПогрешностьИная"] = number(text(error))
            return
        a = child(el, "Area")
        if a is None:
            return
        value, error = child(a, "Area"), child(a, "Inaccuracy")
        if error is not None:
            values["ПлощадьУточ"], values["ПогрешностьУточ"] = number(text(value)), number(text(error))
        else:
            values["ПлощадьИная"] = number(text(value))

    def parcel(self, p, block):
        given = p.get("CadastralNumber") or ""
        # A number given from its own part on belongs to the block.
        full = block + given if given.startswith(":") else given
        own = given if given.startswith(":") else full[[i for i, c in enumerate(full) if c == ":"][2]:] \
            if full.count(":") >= 3 else ""
        name = text(child(p, "Name")).strip()
        code = int(name) if name.isdigit() else 6
        spatial = child(p, "EntitySpatial")
        values = dict(self.doc)
        values.update({"НомерЗУ": own, "НомерКК": block, "КадастровыйНомер": full,
                       "ТипЗУ": {1: "Землепользование", 2: "Единое землепользование", 3: "Землепользование",
                                 4: "Землепользование", 5: "Землепользование",
                                 6: "Значение отсутствует"}.get(code, ""),
                       "ПлощадьУточ": 0.0, "ПогрешностьУточ": 0.0, "ПлощадьИная": 0.0, "ПогрешностьИная": 0.0,
                       "Адрес": text(child(child(child(p, "Location"), "Address"), "Note")),
                       "Категория": self.cls["cat"].get(text(child(p, "Category")).strip(), ""),
                       "ОсобыеОтметки": text(child(p, "SpecialNote"))[:254], "СистемаКоорд": self.coord_sys(spatial)})
        u = child(p, "Utilization")
        if u is not None:
            values["РазрИспКод"] = u.get("Utilization") or ""
            values["РазрИсп"] = self.cls["use"].get(values["РазрИспКод"], "")
            values["РазрИспПоДок"] = (u.get("ByDoc") or "")[:254]
        self.area(values, p, False)
        self.copy_document(full)
        table = self.tables.layer("Участки", full)
        self.tables.write(table, values, self.region(spatial, full, False))
        for s in child(p, "SubParcels") if child(p, "SubParcels") is not None else []:
            sp = child(s, "EntitySpatial")
            part = dict(self.doc)
            part.update({"НомерЧЗУ": own + "/" + (s.get("NumberPP") or "") + (s.get("NumberRecord") or ""),
                         "НомерКК": block, "КадастровыйНомер": full, "ПлощадьУточ": 0.0, "ПогрешностьУточ": 0.0,
                         "ПлощадьИная": 0.0, "ПогрешностьИная": 0.0, "ВесьУчасток": int(s.get("Full") == "1"),
                         "ДатаНачала": iso_date(s.get("DateCreated")), "ДатаОкончания": iso_date(s.get("DateRemoved")),
                         "СистемаКоорд": self.coord_sys(sp)})
            self.area(part, s, True)
            self.tables.write(self.tables.layer("ЧЗУ", full), part, self.region(sp, full, True))

    def zone(self, z, block):
        account = text(child(z, "AccountNumber")).strip()
        spatial = child(z, "EntitySpatial")
        values = dict(self.doc)
        kind = ("Территориальная зона" if child(z, "TerritorialZone") is not None else
                "Зона с особыми условиями использования территорий" if child(z, "SpecialZone") is not None else "")
        values.update({"УчетныйНомер": account, "НомерКК": block, "Наименование": text(child(z, "Description"))[:254],
                       "Тип": kind, "СистемаКоорд": self.coord_sys(spatial)})
        self.copy_document(block)
        account_key = account.replace(".", ":")
        self.tables.write(self.tables.layer("Зоны", block), values, self.region(spatial, account_key, False))

    def block(self, b, outline):
        number_ = b.get("CadastralNumber") or ""
        spatial = child(outline, "EntitySpatial")
        values = dict(self.doc)
        values.update({"НомерКК": number_, "Площадь": number(text(child(child(b, "Area"), "Total"))),
                       "СистемаКоорд": self.coord_sys(spatial)})
        self.copy_document(number_)
        self.tables.write(self.tables.layer("Кварталы", number_), values, self.region(spatial, number_, False, False))

    def run(self):
        outline = None
        for _, el in etree.iterparse(self.path, events=("end",), huge_tree=True,
                                     tag=("{*}Parcel", "{*}Zone", "{*}SpatialData", "{*}CadastralBlock")):
            name = local(el)
            if name == "CadastralBlock":
                self.block(el, outline)
                outline = None
            else:
                block = el.getparent().getparent()
                block_number = block.get("CadastralNumber") or "" if block is not None else ""
                if name == "Parcel":
                    self.parcel(el, block_number)
                elif name == "Zone":
                    self.zone(el, block_number)
                else:
                    # The block's outline may come before or after its objects: it stays in the tree
                    # (no parcel is its sibling) until the block's end.
                    outline = el
                    continue
            el.clear()
            while el.getprevious() is not None:
                del el.getparent()[0]
        self.tables.close()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="The cadastre import written with lxml and GDAL.")
    ap.add_argument("--classifiers", default=os.path.join(here, "..", "..", "data", "GKN"))
    ap.add_argument("--into", required=True)
    ap.add_argument("file")
    args = ap.parse_args()
    run = Import(args.file, args.into, load_classifiers(args.classifiers))
    run.run()
    for name in sorted(run.tables.rows):
        print("  %-28s %d rows" % (name, run.tables.rows[name]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
