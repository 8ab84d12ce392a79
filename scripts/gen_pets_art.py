#!/usr/bin/env python3
# Writes ui/pets-art.js: the eight pets as SVG (placeholders $ for identifier prefixes) and
# their pixel strips (4 frames side by side, PNG data addresses), drawn here for this program.
import base64, json, os, struct, zlib

def png(w, h, rows):
    raw = b''.join(b'\x00' + bytes(r) for r in rows)
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')

# 16 x 18 sprites in a small palette: . clear, 1 main, 2 shade, 3 dark, w white, a accent
SPRITES = {
 'webster': ["................", "................", "..3....3....3...", "...3...3...3....", "....3331333.....", ".....111111.....", "....11111111....",
             "..3311w11w1133..", ".3..11111111..3.", "3...12111121...3", "...3.111111.3...", "..3...1111...3..", ".3....2..2....3.", "3....3....3....3", "................", "................", "................", "................"],
 'head':    ["................", "................", "...1111111111...", "..122222222221..", "..12ww2222ww21..", "..12w3222aw3a1..", "..122222222aa1..", "..1222333322a1..",
             "..122222222221..", "...1111111111...", ".....311113.....", "....33333333....", "...3.3.33.3.3...", "................", "................", "................", "................", "................"],
 'canon':   ["................", "......aaa.......", ".....a111a......", ".....1w1w1......", ".....11111......", "......232.......", "....1111111.aaa.", "...11111111aa...",
             "...1.11111..a...", "...1.11111......", ".....11.11......", ".....11.11......", ".....33.33......", "................", "................", "................", "................", "................"],
 'polly':   ["................", "......111.......", ".....11111......", "....1w3111aa....", "....111111aaa...", ".....11111a.....", "....2111111.....", "...221111111....",
             "...22111111.....", "....2111111.....", ".....11111......", "......a.a.......", ".....aa.aa......", "................", "................", "................", "................", "................"],
 'hopper':  ["................", "...1.....1......", "...11...11......", "....1...1.......", "....11111.......", "...1w111w1......", "...1113111......", "....11111...aa..",
             "...1111111.a.a..", "..111111111..a..", "..11.111.11.....", "....11.11.......", "...33...33......", "................", "................", "................", "................", "................"],
 'shelly':  ["................", "................", "........2222....", ".......222222...", "......22333322..", "..w.w.2231132...", "..1.1.2231132...", "..11..2233322...",
             "..111112222221..", "...111111111111.", "....11111111111.", "................", "................", "................", "................", "................", "................", "................"],
 'bo':      ["................", ".....111111.....", "....11111111....", "...1333333331...", "...1333113331...", "...1111111111...", "....11aaaa11....", "..111111111111..",
             ".11111111111111.", ".11.11111111.11.", ".11.11111111.11.", "....111..111....", "....333..333....", "................", "................", "................", "................", "................"],
 'zap':     ["................", "....ww....ww....", ".....ww..ww.....", "......1111......", ".....1w11w1.....", ".....111111.....", "......1111......", "......2222......",
             ".....aaaaaa.....", "....aaaaaaaa....", ".....aaaaaa.....", "......aaaa......", "................", "................", "................", "................", "................", "................"],
}
THEMES = {'light': {'1': (0x5A, 0x4C, 0xC2), '2': (0x2C, 0x23, 0x67), '3': (0x17, 0x11, 0x3F), 'w': (0xFF, 0xFF, 0xFF), 'a': (0x3F, 0xC8, 0xA0)},
          'dark': {'1': (0xFF, 0xFF, 0xFF), '2': (0xD9, 0xD3, 0xFF), '3': (0xA7, 0x9D, 0xE8), 'w': (0x17, 0x11, 0x3F), 'a': (0x7E, 0xE8, 0xC4)}}

def frame(rows, k):
    # frame 1 still, 2 one pixel up, 3 eyes shut, 4 one pixel up again
    out = [r for r in rows]
    if k in (1, 3): out = out[1:] + ['.' * 16]
    if k == 2: out = [r.replace('w', '1') for r in out]
    return out

def strip(rows, theme):
    W, H = 16 * 4, 18
    img = []
    for y in range(H):
        line = []
        for k in range(4):
            r = frame(rows, k)[y]
            for ch in r:
                if ch == '.': line += [0, 0, 0, 0]
                else: line += list(THEMES[theme][ch]) + [255]
        img.append(line)
    return 'data:image/png;base64,' + base64.b64encode(png(W, H, img)).decode()

SVG = {
 'webster': '<defs><radialGradient id="$b" cx="40%" cy="35%" r="70%"><stop offset="0" stop-color="var(--pw2)"/><stop offset="1" stop-color="var(--pw1)"/></radialGradient></defs>'
   '<g class="pa-g pa-bob"><g class="pa-legs" stroke="var(--pw3)" stroke-width="7" stroke-linecap="round" fill="none">'
   '<path class="leg" d="M70 110 Q40 80 20 100"/><path class="leg" d="M70 125 Q35 115 15 140"/><path class="leg" d="M72 140 Q45 150 30 180"/><path class="leg" d="M80 150 Q65 175 60 200"/>'
   '<path class="leg" d="M130 110 Q160 80 180 100"/><path class="leg" d="M130 125 Q165 115 185 140"/><path class="leg" d="M128 140 Q155 150 170 180"/><path class="leg" d="M120 150 Q135 175 140 200"/></g>'
   '<line x1="100" y1="-20" x2="100" y2="70" stroke="var(--pw3)" stroke-width="2"/><circle cx="100" cy="120" r="48" fill="url(#$b)"/>'
   '<g class="pa-eyes"><circle cx="84" cy="112" r="11" fill="#fff"/><circle cx="116" cy="112" r="11" fill="#fff"/><circle cx="86" cy="114" r="5" fill="var(--pw3)"/><circle cx="118" cy="114" r="5" fill="var(--pw3)"/></g>'
   '<path d="M86 138 Q100 148 114 138" stroke="var(--pw3)" stroke-width="4" fill="none" stroke-linecap="round"/></g>',
 'head': '<defs><linearGradient id="$f" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="var(--pw1)"/><stop offset="1" stop-color="var(--pw2)"/></linearGradient></defs>'
   '<g class="pa-g pa-tilt"><rect x="35" y="30" width="130" height="120" rx="26" fill="url(#$f)"/><text x="52" y="112" font-size="58" font-family="monospace" fill="var(--pw3)">{</text>'
   '<text x="128" y="112" font-size="58" font-family="monospace" fill="var(--pw3)">}</text><g class="pa-eyes"><circle cx="82" cy="80" r="9" fill="#fff"/><circle cx="118" cy="80" r="9" fill="#fff"/></g>'
   '<text class="pa-glint" x="104" y="96" font-size="36" font-family="sans-serif" fill="var(--accent)">@</text><rect x="80" y="120" width="40" height="8" rx="4" fill="var(--pw3)"/>'
   '<rect x="88" y="150" width="24" height="22" fill="var(--pw3)"/><rect x="60" y="172" width="80" height="18" rx="9" fill="var(--pw2)"/></g>',
 'canon': '<defs><linearGradient id="$a" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="var(--pw1)"/><stop offset="1" stop-color="var(--pw3)"/></linearGradient></defs>'
   '<g class="pa-g pa-breathe"><path class="pa-tuft" d="M80 30 Q100 0 120 30" stroke="var(--accent)" stroke-width="8" fill="none"/><circle cx="100" cy="62" r="32" fill="var(--pw1)"/>'
   '<g class="pa-eyes"><circle cx="89" cy="58" r="5" fill="var(--pw3)"/><circle cx="111" cy="58" r="5" fill="var(--pw3)"/></g><path d="M90 76 Q100 82 110 76" stroke="var(--pw3)" stroke-width="3" fill="none"/>'
   '<path d="M62 100 h76 l-10 80 h-56 z" fill="url(#$a)"/><g class="pa-tilt"><path d="M138 112 L182 92" stroke="var(--pw2)" stroke-width="10" stroke-linecap="round"/>'
   '<path d="M176 80 L196 88 L182 104 z" fill="var(--accent)"/></g><rect x="78" y="180" width="16" height="18" fill="var(--pw3)"/><rect x="106" y="180" width="16" height="18" fill="var(--pw3)"/></g>',
 'polly': '<defs><radialGradient id="$p" cx="45%" cy="30%" r="75%"><stop offset="0" stop-color="var(--pw2)"/><stop offset="1" stop-color="var(--pw1)"/></radialGradient></defs>'
   '<g class="pa-g pa-bob"><ellipse cx="96" cy="120" rx="50" ry="62" fill="url(#$p)"/><circle cx="100" cy="52" r="34" fill="var(--pw1)"/><path d="M128 48 Q158 56 134 76 z" fill="var(--accent)"/>'
   '<g class="pa-eyes"><circle cx="108" cy="44" r="8" fill="#fff"/><circle cx="110" cy="45" r="4" fill="var(--pw3)"/></g><path d="M52 110 Q20 140 48 170" stroke="var(--pw3)" stroke-width="10" fill="none" stroke-linecap="round"/>'
   '<g class="pa-star"><rect x="140" y="-6" width="50" height="30" rx="8" fill="var(--accent)"/><text x="150" y="15" font-size="16" font-family="sans-serif" fill="var(--pw3)">hi!</text></g>'
   '<path d="M84 180 v16 M108 180 v16" stroke="var(--accent)" stroke-width="7" stroke-linecap="round"/></g>',
 'hopper': '<defs><linearGradient id="$h" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="var(--pw1)"/><stop offset="1" stop-color="var(--pw2)"/></linearGradient></defs>'
   '<g class="pa-g pa-hop"><ellipse cx="76" cy="30" rx="12" ry="38" fill="var(--pw1)"/><ellipse cx="118" cy="30" rx="12" ry="38" fill="var(--pw1)"/><circle cx="97" cy="84" r="40" fill="url(#$h)"/>'
   '<g class="pa-eyes"><circle cx="83" cy="78" r="7" fill="#fff"/><circle cx="111" cy="78" r="7" fill="#fff"/><circle cx="84" cy="79" r="3.5" fill="var(--pw3)"/><circle cx="112" cy="79" r="3.5" fill="var(--pw3)"/></g>'
   '<ellipse cx="97" cy="150" rx="46" ry="40" fill="url(#$h)"/><ellipse cx="70" cy="192" rx="22" ry="8" fill="var(--pw3)"/><ellipse cx="124" cy="192" rx="22" ry="8" fill="var(--pw3)"/>'
   '<g class="pa-chain" stroke="var(--accent)" stroke-width="6" fill="none"><path d="M150 120 q14 -14 28 0"/><path d="M160 146 q14 -14 28 0"/><path d="M170 172 l12 -4 -4 12"/></g></g>',
 'shelly': '<defs><radialGradient id="$s" cx="50%" cy="50%" r="60%"><stop offset="0" stop-color="var(--pw2)"/><stop offset="1" stop-color="var(--pw3)"/></radialGradient></defs>'
   '<g class="pa-g pa-breathe"><path d="M20 180 Q20 150 60 150 H170 Q190 150 190 175 Q190 190 170 190 H30 Q20 190 20 180 z" fill="var(--pw1)"/>'
   '<circle cx="120" cy="110" r="56" fill="url(#$s)"/><path d="M120 110 m-8 0 a8 8 0 1 1 16 0 a16 16 0 1 1 -32 0 a24 24 0 1 1 48 0 a32 32 0 1 1 -64 0" stroke="var(--pw1)" stroke-width="6" fill="none"/>'
   '<path class="pa-tuft" d="M40 152 L30 110 M56 150 L56 106" stroke="var(--pw1)" stroke-width="6" stroke-linecap="round"/><g class="pa-eyes"><circle cx="30" cy="106" r="8" fill="#fff"/><circle cx="56" cy="102" r="8" fill="#fff"/>'
   '<circle cx="31" cy="107" r="4" fill="var(--pw3)"/><circle cx="57" cy="103" r="4" fill="var(--pw3)"/></g></g>',
 'bo': '<defs><linearGradient id="$o" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="var(--pw1)"/><stop offset="1" stop-color="var(--pw2)"/></linearGradient></defs>'
   '<g class="pa-g pa-breathe"><rect x="40" y="20" width="120" height="150" rx="50" fill="url(#$o)"/><rect x="56" y="60" width="88" height="24" rx="10" fill="var(--pw3)"/>'
   '<rect class="pa-glint" x="66" y="64" width="20" height="6" rx="3" fill="#fff" opacity=".7"/><path d="M80 110 h40" stroke="var(--pw3)" stroke-width="6" stroke-linecap="round"/>'
   '<rect x="70" y="128" width="60" height="14" rx="7" fill="var(--accent)"/><text x="84" y="140" font-size="12" font-family="monospace" fill="var(--pw3)">STAFF</text>'
   '<rect x="18" y="90" width="26" height="60" rx="13" fill="var(--pw1)"/><rect x="156" y="90" width="26" height="60" rx="13" fill="var(--pw1)"/><rect x="62" y="170" width="28" height="26" rx="8" fill="var(--pw3)"/>'
   '<rect x="110" y="170" width="28" height="26" rx="8" fill="var(--pw3)"/></g>',
 'zap': '<defs><radialGradient id="$z" cx="50%" cy="50%" r="50%"><stop offset="0" stop-color="var(--accent)"/><stop offset="1" stop-color="var(--accent)" stop-opacity="0"/></radialGradient></defs>'
   '<g class="pa-g pa-float"><circle class="pa-glow" cx="100" cy="150" r="58" fill="url(#$z)"/><ellipse cx="60" cy="70" rx="34" ry="20" fill="var(--pw2)" opacity=".8"/><ellipse cx="140" cy="70" rx="34" ry="20" fill="var(--pw2)" opacity=".8"/>'
   '<circle cx="100" cy="70" r="30" fill="var(--pw1)"/><g class="pa-eyes"><circle cx="90" cy="66" r="6" fill="var(--pw3)"/><circle cx="110" cy="66" r="6" fill="var(--pw3)"/></g>'
   '<path class="pa-tuft" d="M90 42 L80 14 M110 42 L120 14" stroke="var(--pw3)" stroke-width="5" stroke-linecap="round"/><ellipse cx="100" cy="140" rx="30" ry="40" fill="var(--accent)"/>'
   '<path class="pa-star" d="M160 20 l5 12 12 5 -12 5 -5 12 -5 -12 -12 -5 12 -5 z" fill="var(--accent)"/></g>',
}
pixel = {}
for k, rows in SPRITES.items():
    assert all(len(r) == 16 for r in rows) and len(rows) == 18, k
    for t in ('light', 'dark'): pixel[k + '-' + t] = strip(rows, t)
out = ["'use strict';", "// VekraPetsArt: the drawings of the pets, loaded only once a pet is chosen. svg holds each pet's",
       "// inner markup for the view box 0 -20 200 220, with $ where each drawing puts its own identifier prefix;",
       "// pixel holds a strip of 4 frames per pet and theme. Written by scripts/gen_pets_art.py.", "",
       "var VekraPetsArt = K.provide('VekraPetsArt', {", '  svg: ' + json.dumps(SVG, indent=4).replace('\n', '\n  ') + ',', '  pixel: ' + json.dumps(pixel, indent=4).replace('\n', '\n  ') + ',', '});', '']
open(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'ui', 'pets-art.js'), 'w').write('\n'.join(out))

