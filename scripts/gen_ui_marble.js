#!/usr/bin/env node
// Writes ui/marble-grain.png, the grain the Vekra Marble look lays over the
// window: fractal noise (base frequency .008 .02, 4 octaves, seed 7) in the
// colour (.45, .42, .6) with an opacity of 1.2 - 1.6 x the noise, on a 400 px
// tile. The page once computed it as an SVG filter at each start, which costs
// a tenth of a CPU-second where no graphics device renders; the picture holds
// the same pixels. Rendered by Debian's chromium (playwright-core from
// `npm ci` in tests/ui), written as an indexed PNG (the tile has under 256
// colours, so nothing is lost). `--check` only compares with the file there.
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const root = path.resolve(__dirname, '..');
const out = path.join(root, 'ui/marble-grain.png');
const SIZE = 400;
const SVG = `<svg xmlns='http://www.w3.org/2000/svg' width='${SIZE}' height='${SIZE}'><filter id='m'>` +
  "<feTurbulence type='fractalNoise' baseFrequency='.008 .02' numOctaves='4' seed='7'/>" +
  "<feColorMatrix values='0 0 0 0 .45 0 0 0 0 .42 0 0 0 0 .6 0 0 0 -1.6 1.2'/></filter>" +
  `<rect width='${SIZE}' height='${SIZE}' filter='url(#m)'/></svg>`;

function chromiumPath() {
  for (const dir of String(process.env.PATH || '').split(path.delimiter)) {
    const p = path.join(dir, 'chromium');
    try { fs.accessSync(p, fs.constants.X_OK); return p; } catch (e) { /* next */ }
  }
  throw new Error('chromium is not on PATH: install the Debian package chromium (scripts/deps)');
}

// The tile's pixels, straight (not premultiplied) RGBA, row by row.
async function pixels() {
  const { chromium } = require(path.join(root, 'tests/ui/node_modules/playwright-core'));
  const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args: ['--no-first-run', '--disable-extensions'] });
  try {
    const page = await browser.newPage();
    const data = await page.evaluate(async ([svg, size]) => {
      const img = new Image();
      img.src = 'data:image/svg+xml,' + encodeURIComponent(svg);
      await img.decode();
      const c = document.createElement('canvas');
      c.width = c.height = size;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return Array.from(g.getImageData(0, 0, size, size).data);
    }, [SVG, SIZE]);
    return Buffer.from(data);
  } finally {
    await browser.close();
  }
}

const CRC = new Int32Array(256).map((_, n) => { let c = n; for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1; return c; });
function crc32(buf) { let c = -1; for (const b of buf) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8); return (c ^ -1) >>> 0; }
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// An indexed PNG: palette and transparency table, one filter byte (none) per row.
function indexedPng(rgba, size) {
  const keys = [];
  for (let i = 0; i < rgba.length; i += 4) keys.push(rgba.readUInt32BE(i));
  const palette = [...new Set(keys)].sort((a, b) => a - b);
  if (palette.length > 256) throw new Error(`the tile has ${palette.length} colours: more than an indexed PNG holds`);
  const at = new Map(palette.map((k, i) => [k, i]));
  const rows = Buffer.alloc(size * (size + 1));
  for (let y = 0; y < size; y++) for (let x = 0; x < size; x++) rows[y * (size + 1) + 1 + x] = at.get(keys[y * size + x]);
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr.set([8, 3, 0, 0, 0], 8);
  const plte = Buffer.alloc(palette.length * 3), trns = Buffer.alloc(palette.length);
  palette.forEach((k, i) => { plte.set([k >>> 24, (k >>> 16) & 0xff, (k >>> 8) & 0xff], i * 3); trns[i] = k & 0xff; });
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr), chunk('PLTE', plte), chunk('tRNS', trns),
    chunk('IDAT', zlib.deflateSync(rows, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

async function main() {
  const png = indexedPng(await pixels(), SIZE);
  if (process.argv.includes('--check')) {
    const same = fs.existsSync(out) && fs.readFileSync(out).equals(png);
    if (!same) { console.error('ui/marble-grain.png is out of date: run scripts/gen_ui_marble.js'); process.exit(1); }
    return;
  }
  fs.writeFileSync(out, png);
  console.log(`wrote ${path.relative(root, out)} (${png.length} bytes)`);
}

main().catch((e) => { console.error(String(e && e.message || e)); process.exit(1); });
