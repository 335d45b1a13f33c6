#!/usr/bin/env node
// Writes frontend/welcome/welcome-pet.js: the welcome's 128 × 128 picture of the
// zirla, drawn by the pet page's own rig from this folder's drawings at rest
// (no animation, default eyes and mouth), so the picture is always the pet
// the user sees on the desktop. Run it after changing a drawing; it needs
// Chromium and the page tests' playwright-core (scripts/setup installs both).
//
//   node skin/make_welcome_picture.mjs
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..');
const frontend = join(root, 'frontend');
const output = join(frontend, 'welcome', 'welcome-pet.js');
const require = createRequire(join(root, 'tests', 'pages', 'package.json'));
const { chromium } = require('playwright-core');

const SIZE = 128;   // the picture
const MARGIN = 4;   // free pixels around the pet
const SCALE = 4;    // drawing resolution before the reduction

function loadedSkin() {
  const manifest = JSON.parse(readFileSync(join(here, 'manifest.json'), 'utf8'));
  const files = {};
  for (const name of manifest.files) files[name] = readFileSync(join(here, name), 'utf8');
  return { manifest, files };
}

async function render() {
  const browser = await chromium.launch({
    executablePath: process.env.NORVIK_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--force-color-profile=srgb'],
  });
  try {
    const page = await browser.newPage({ deviceScaleFactor: SCALE, viewport: { width: 200, height: 200 } });
    const origin = 'http://norvik.test';
    await page.route('**/*', (route) => {
      const url = new URL(route.request().url());
      if (url.origin !== origin) return route.abort();
      if (url.pathname === '/') {
        return route.fulfill({ contentType: 'text/html', body: '<!doctype html><body style="margin:0;background:transparent"><div id="stage"></div>' });
      }
      return route.fulfill({ contentType: 'text/javascript', body: readFileSync(join(frontend, url.pathname)) });
    });
    await page.goto(`${origin}/`);
    await page.evaluate(async (skin) => {
      const { buildSkin } = await import('/pet/wisp-skin.js');
      const { PetRig } = await import('/pet/wisp-rig.js');
      const rig = new PetRig(document.getElementById('stage'), buildSkin(skin), () => {});
      await Promise.all([...rig.root.querySelectorAll('img')].map((img) => img.decode().catch(() => {})));
    }, loadedSkin());
    const png = await page.locator('#stage > div').screenshot({ omitBackground: true });
    // Crop to the drawn pixels and fit them, standing on the bottom margin,
    // into the picture.
    return await page.evaluate(async ({ data, size, margin }) => {
      const img = new Image();
      img.src = `data:image/png;base64,${data}`;
      await img.decode();
      const big = new OffscreenCanvas(img.width, img.height);
      const g = big.getContext('2d');
      g.drawImage(img, 0, 0);
      const { data: px } = g.getImageData(0, 0, img.width, img.height);
      let [x0, y0, x1, y1] = [img.width, img.height, -1, -1];
      for (let y = 0; y < img.height; y++) {
        for (let x = 0; x < img.width; x++) {
          if (px[(y * img.width + x) * 4 + 3] > 4) {
            x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
          }
        }
      }
      const w = x1 - x0 + 1;
      const h = y1 - y0 + 1;
      const k = (size - 2 * margin) / Math.max(w, h);
      const out = document.createElement('canvas');
      out.width = size;
      out.height = size;
      const o = out.getContext('2d');
      o.imageSmoothingEnabled = true;
      o.imageSmoothingQuality = 'high';
      const dw = w * k;
      const dh = h * k;
      o.drawImage(big, x0, y0, w, h, (size - dw) / 2, size - margin - dh, dw, dh);
      return out.toDataURL('image/png');
    }, { data: png.toString('base64'), size: SIZE, margin: MARGIN });
  } finally {
    await browser.close();
  }
}

const uri = await render();
const text = `// The welcome's picture of the zirla: 128 × 128 with alpha, drawn from the
// pet's own skin at rest by skin/make_welcome_picture.mjs (do not edit by
// hand; run the script after changing the skin's drawings).
export const petPicture =
  '${uri}';
`;
writeFileSync(output, text);
console.log(`${output}: ${uri.length} characters`);
