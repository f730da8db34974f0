#!/usr/bin/env python3
"""Synthetic DVD Profiler collection exports, and their counts taken by other tools.

  dvdprofiler_fixture.py make FOLDER ENCODING PROFILES [SEED]
      writes FOLDER/Collection.xml (ENCODING: utf-8 or windows-1252, CR LF line ends as the program
      writes them) and FOLDER/IMAGES with front and back covers of some editions.
  dvdprofiler_fixture.py check FOLDER
      prints JSON: "profiles" from xmllint, "editions" and "boxSets" from ElementTree, "titles" of
      every profile decoded by iconv, "covers" the front cover files that ls finds.
"""
import json
import os
import random
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

WORDS = ["Alien", "Night", "Été", "Über", "Niño", "Café", "Mörder", "Garçon", "Straße", "Œuvre", "Rain", "Blue",
         "Dark", "Star", "Man", "Woman", "River", "City", "Ghost", "Road", "Söldner", "Jäger", "Fête", "Tom & Jerry",
         "Hell's", '"Quoted"', "<Angle>"]
GENRES = ["Drama", "Comedy", "Horror", "Documentary", "Science-Fiction", "Western", "Animation"]
COUNTRIES = ["United States", "France", "Germany", "United Kingdom", "Italy", ""]
AUDIO = [("English", "Dolby Digital", "5.1"), ("French", "DTS", "Stereo"), ("Commentary", "Dolby Digital", "2.0"),
         ("German", "PCM", "Mono")]


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;").replace("'", "&apos;")


def title(rng):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 4)))


def dvd(rng, pid, name, parent="", contents=()):
    media = rng.choice(["DVD", "BluRay", "HDDVD", "UltraHD"])
    flags = "".join(f"<{m}>{'True' if m == media else 'False'}</{m}>" for m in ["DVD", "HDDVD", "BluRay", "UltraHD"])
    actors = "".join(
        f'<Actor FirstName="{esc(rng.choice(WORDS))}" MiddleName="" LastName="{esc(rng.choice(WORDS))}" BirthYear="0" '
        f'Role="{esc(title(rng))}" CreditedAs="" Voice="False" Uncredited="False"/>\n'
        for _ in range(rng.randint(5, 40)))
    audio = "".join(
        f"<AudioTrack><AudioContent>{a}</AudioContent><AudioFormat>{f}</AudioFormat><AudioChannels>{c}</AudioChannels></AudioTrack>\n"
        for a, f, c in rng.sample(AUDIO, rng.randint(1, 3)))
    content = "".join(f"<Content>{c}</Content>" for c in contents)
    loaned = rng.random() < 0.1
    loan = ('<LoanInfo><Loaned>True</Loaned><User FirstName="Ann" LastName="Lee"/></LoanInfo>' if loaned
            else "<LoanInfo><Loaned>False</Loaned></LoanInfo>")
    overview = esc(" ".join(title(rng) for _ in range(rng.randint(3, 30)))).replace(" Rain ", "\n Rain ")
    return f"""  <DVD>
    <ProfileTimestamp>2007-03-25T21:52:28.000Z</ProfileTimestamp>
    <ID>{pid}</ID>
    <MediaTypes>
      {flags}
    </MediaTypes>
    <UPC>{rng.randint(10**11, 10**12 - 1)}</UPC>
    <CollectionNumber>{rng.randint(1, 9999)}</CollectionNumber>
    <CollectionType>{rng.choice(["Owned", "Owned", "Ordered", "Wish List"])}</CollectionType>
    <Title>{esc(name)}</Title>
    <DistTrait/>
    <OriginalTitle>{esc(title(rng)) if rng.random() < 0.2 else ""}</OriginalTitle>
    <CountryOfOrigin>{rng.choice(COUNTRIES)}</CountryOfOrigin>
    <ProductionYear>{rng.randint(1920, 2024)}</ProductionYear>
    <RunningTime>{rng.randint(60, 200)}</RunningTime>
    <CaseType>{rng.choice(["Keep Case", "Steelbook", "Digipak", "Snapper"])}</CaseType>
    <Genres>
      {"".join(f"<Genre>{g}</Genre>" for g in rng.sample(GENRES, 2))}
    </Genres>
    <Regions>
      <Region>{rng.choice(["1", "2", "A", "B"])}</Region>
    </Regions>
    <Studios><Studio>{esc(title(rng))}</Studio></Studios>
    <Audio>
{audio}    </Audio>
    <Subtitles><Subtitle>English</Subtitle><Subtitle>French</Subtitle></Subtitles>
    <Actors>
{actors}    </Actors>
    <Overview>{overview}</Overview>
    <PurchaseInfo>
      <PurchasePrice DenominationType="USD" DenominationDesc="United States (Dollar)" FormattedValue="$9.99">{rng.randint(0, 5000) / 100}</PurchasePrice>
      <PurchaseDate>2004-08-07</PurchaseDate>
    </PurchaseInfo>
    <Review Film="{rng.randint(0, 10)}" Video="0" Audio="0" Extras="0"/>
    <Events><Event><EventType>Watched</EventType><Timestamp>2008-03-15T20:00:00</Timestamp></Event></Events>
    <BoxSet>
      <Parent>{parent}</Parent>
      <Contents>{content}</Contents>
    </BoxSet>
    {loan}
    <Notes/>
    <Tags><Tag Name="Favourites" FullName="Favourites"/></Tags>
  </DVD>
"""


def make(folder, encoding, count, seed):
    rng = random.Random(seed)
    os.makedirs(os.path.join(folder, "IMAGES"), exist_ok=True)
    parts = []
    tops = []  # (id, starts an edition)
    i = 0
    while i < count:
        pid = f"{rng.randint(10**11, 10**12 - 1)}.{i}"
        if rng.random() < 0.08 and i + 4 <= count:
            # a box set with films, a bonus disc, or the seasons of a series
            name = title(rng)
            kids = [f"{pid}.{k}" for k in range(3)]
            parts.append(dvd(rng, pid, name, contents=kids))
            tops += [(pid, True)] + [(kid, False) for kid in kids]
            if rng.random() < 0.5:
                names = [f"{name} - Season {k + 1}" for k in range(3)]
            else:
                names = [f"Part 1 {title(rng)}", f"Part 2 {title(rng)}", f"{name} - Bonus Disc"]
            for kid, kid_name in zip(kids, names):
                parts.append(dvd(rng, kid, kid_name, parent=pid))
            i += 4
        else:
            parts.append(dvd(rng, pid, title(rng), parent=rng.choice(["", "", "", "missing-parent"])))
            tops.append((pid, True))
            i += 1
    text = (f'<?xml version="1.0" encoding="{encoding}"?>\n<!--DVD Profiler Collection Export-->\n<Collection>\n'
            + "".join(parts) + "</Collection>\n")
    with open(os.path.join(folder, "Collection.xml"), "wb") as out:
        out.write(text.replace("\n", "\r\n").encode(encoding))
    if os.environ.get("RVH_NO_COVERS"):
        return
    for pid, top in tops:
        if top and rng.random() < 0.7:
            open(os.path.join(folder, "IMAGES", f"{pid}f.jpg"), "wb").write(b"\xFF\xD8\xFF")
        if rng.random() < 0.3:
            open(os.path.join(folder, "IMAGES", f"{pid}b.jpg"), "wb").write(b"\xFF\xD8\xFF")


def check(folder):
    path = os.path.join(folder, "Collection.xml")
    profiles = subprocess.run(["xmllint", "--xpath", "count(/Collection/DVD)", path], check=True,
                              capture_output=True, text=True).stdout.strip()
    root = ET.parse(path).getroot()
    dvds = root.findall("DVD")
    ids = {}
    for index, profile in enumerate(dvds):
        ids[(profile.findtext("ID") or "").strip()] = index
    parents = {}
    for index, profile in enumerate(dvds):
        parent = (profile.findtext("BoxSet/Parent") or "").strip()
        if parent and parent in ids and ids[parent] != index:
            parents[index] = ids[parent]
    top = [i for i in range(len(dvds)) if i not in parents]
    children = {}
    for child, parent in parents.items():
        children.setdefault(parent, []).append(child)
    box_sets = 0
    for t in top:
        name = (dvds[t].findtext("Title") or "").strip()
        films = [c for c in children.get(t, []) if not (dvds[c].findtext("Title") or "").strip().startswith(name + " - Bonus")]
        box_sets += 1 if len(films) >= 2 else 0
    raw = open(path, "rb").read()
    decoded = subprocess.run(["iconv", "-f", "WINDOWS-1252", "-t", "UTF-8"], input=raw, check=True,
                             capture_output=True).stdout.decode("utf-8") if b'encoding="windows-1252"' in raw[:200] \
        else raw.decode("utf-8")
    unescape = {"&amp;": "&", "&lt;": "<", "&gt;": ">", "&quot;": '"', "&apos;": "'"}
    titles = [re.sub(r"&(amp|lt|gt|quot|apos);", lambda m: unescape[m.group(0)], t)
              for t in re.findall(r"<Title>(.*?)</Title>", decoded)]
    listing = subprocess.run(["ls", os.path.join(folder, "IMAGES")], check=True, capture_output=True, text=True).stdout.split()
    covers = len([f for f in listing if re.fullmatch(r".+f\.(jpg|jpeg|png)", f)])
    print(json.dumps({"profiles": int(float(profiles)), "editions": len(top), "boxSets": box_sets, "titles": titles,
                      "covers": covers}, ensure_ascii=False))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]) if len(sys.argv) > 5 else 1)
    else:
        check(sys.argv[2])
