#!/usr/bin/env python3
"""Writes a realistic World of Warcraft game folder for the backup benchmark.

    make-game-folder.py FOLDER [--scale S] [--big-file MB] [--seed N]

Interface/AddOns: a few hundred add-ons of Lua, XML and TOC text and binary textures (BLP/TGA);
WTF: accounts with Korean realm and character folders, large SavedVariables files;
Cache/WDB/koKR: cache files; Fonts: font files. --scale multiplies the file counts;
--big-file adds one file of that many megabytes (a texture pack) below Interface.
"""
import argparse, os, random

WORDS = ("local function end if then else elseif return self nil true false for in pairs ipairs do "
         "while repeat until and or not table.insert string.format UnitName GetSpellInfo frame:SetPoint "
         "CreateFrame RegisterEvent OnEvent PLAYER_LOGIN ADDON_LOADED db profile settings = == ~= { } ( ) "
         "[ ] , . : 0 1 2 10 100 \"TOPLEFT\" \"CENTER\" \"BOTTOM\" -- 주문 시전 바 설정 공격대 파티 버프 디버프").split()
REALMS = ["아즈샤라", "하이잘", "굴단", "불타는 군단", "윈드러너"]
CHARS = ["전사왕", "빛의사제", "어둠사냥꾼", "얼음마법사", "드루이드짱", "흑마법사", "성기사", "도적단"]


def text(rng, size):
    out, n = [], 0
    while n < size:
        line = " ".join(rng.choices(WORDS, k=rng.randint(3, 14)))
        out.append("    " * rng.randint(0, 4) + line + "\n")
        n += len(out[-1].encode())
    return "".join(out).encode()[:size]


def texture(rng, size):
    # Block-compressed texture data: mostly noise with repeated blocks, as DXT data is.
    blocks, out = [os.urandom(64) for _ in range(32)], bytearray(b"BLP2" + bytes(144))
    while len(out) < size:
        out += rng.choice(blocks) if rng.random() < 0.35 else os.urandom(64)
    return bytes(out[:size])


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folder")
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--big-file", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1206)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    root = a.folder
    count = lambda n: max(1, int(n * a.scale))
    total = files = 0

    def put(rel, data):
        nonlocal total, files
        write(os.path.join(root, rel), data)
        total += len(data)
        files += 1

    for i in range(count(220)):
        addon = "Interface/AddOns/%s%03d" % (rng.choice(["Deadly", "Elv", "Weak", "Bagnon", "Details", "Omni", "DBM-"]), i)
        put(addon + "/%s.toc" % os.path.basename(addon), text(rng, rng.randint(200, 900)))
        for j in range(rng.randint(5, 40)):
            put("%s/%s/file%02d.lua" % (addon, rng.choice(["", "Core", "Modules", "Locales", "Libs/LibStub"]), j),
                text(rng, int(rng.lognormvariate(9.3, 1.0))))
        for j in range(rng.randint(1, 10)):
            put("%s/xml/frame%02d.xml" % (addon, j), text(rng, rng.randint(800, 20000)))
        for j in range(rng.randint(0, 12)):
            ext = rng.choice(["blp", "tga"])
            put("%s/Media/tex%02d.%s" % (addon, j, ext), texture(rng, int(rng.lognormvariate(10.5, 1.2))))
    for acc in range(count(2)):
        account = "WTF/Account/ACCOUNT%d" % (acc + 1)
        put(account + "/config-cache.wtf", text(rng, 4000))
        put(account + "/bindings-cache.wtf", text(rng, 12000))
        for j in range(count(25)):
            put(account + "/SavedVariables/AddOn%02d.lua" % j, text(rng, int(rng.lognormvariate(12.5, 1.3))))
        for realm in REALMS[: count(3)]:
            for char in rng.sample(CHARS, 4):
                base = "%s/%s/%s" % (account, realm, char)
                put(base + "/layout-local.txt", text(rng, 3000))
                put(base + "/macros-cache.txt", text(rng, 2500))
                for j in range(count(15)):
                    put(base + "/SavedVariables/AddOn%02d.lua" % j, text(rng, int(rng.lognormvariate(10.0, 1.2))))
    put("WTF/Config.wtf", text(rng, 3000))
    for name in ["creaturecache", "gameobjectcache", "itemcache", "itemnamecache", "npccache", "questcache", "wowcache"]:
        put("Cache/WDB/koKR/%s.wdb" % name, texture(rng, int(rng.lognormvariate(14.5, 0.8))))
    for name in ["FRIZQT__.TTF", "ARIALN.TTF", "skurri.ttf", "MORPHEUS.TTF", "2002.TTF"]:
        put("Fonts/" + name, texture(rng, rng.randint(3, 12) << 20))
    if a.big_file:
        path = os.path.join(root, "Interface/AddOns/TexturePack/huge.blp")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            block = texture(rng, 1 << 20)
            for k in range(a.big_file):
                f.write(block[k % 64:] + block[: k % 64])
        total += a.big_file << 20
        files += 1
    for d in ["Sarvo/Original", "Sarvo/Recent", "Sarvo/Temp"]:
        os.makedirs(os.path.join(root, d), exist_ok=True)
    print("%d files, %.1f MB" % (files, total / 1e6))


main()
