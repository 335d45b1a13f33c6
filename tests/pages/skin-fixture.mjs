// The shipped skin as `load_skin` hands it to the page: the manifest with
// every object's keys sorted (the native side keeps JSON objects as sorted
// maps) and the texts of the files it lists.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const skinDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'skin');

export function sortKeys(v) {
  if (Array.isArray(v)) return v.map(sortKeys);
  if (v === null || typeof v !== 'object') return v;
  return Object.fromEntries(Object.keys(v).sort().map((k) => [k, sortKeys(v[k])]));
}

export function shippedSkin() {
  const manifest = JSON.parse(readFileSync(join(skinDir, 'manifest.json'), 'utf8'));
  const files = {};
  for (const name of manifest.files) files[name] = readFileSync(join(skinDir, name), 'utf8');
  return { manifest: sortKeys(manifest), files };
}

/** A small valid skin for rules and timings: one root, a head, a leg. */
export function tinySkin(extra = {}) {
  const svg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 160"><circle cx="80" cy="80" r="40"/></svg>';
  const manifest = {
    files: ['a.svg', 'b.svg'],
    bones: [
      { id: 'body', parent: null, pivot: [80, 120] },
      { id: 'head', parent: 'body', pivot: [100, 80], z: 1 },
      { id: 'leg', parent: 'body', pivot: [70, 140] },
    ],
    parts: [{ id: 'body', file: 'a.svg', bone: 'body' }, { id: 'head', file: 'b.svg', bone: 'head' }],
    animations: { idle: { duration: 1000, bones: { head: [{ transform: 'rotate(2deg)' }, { transform: 'none' }] } } },
    ...extra,
  };
  return { manifest: sortKeys(manifest), files: { 'a.svg': svg, 'b.svg': svg } };
}
