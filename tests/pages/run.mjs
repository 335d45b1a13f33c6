// Runs every tests/pages/*.test.mjs with node's test runner. Without the
// browser or playwright-core (scripts/setup installs both) the run is
// skipped, except on CI where that is a failure.
import { existsSync, readdirSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { chromiumPath } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const missing = [];
if (!existsSync(join(here, 'node_modules', 'playwright-core'))) missing.push('playwright-core (scripts/setup)');
if (!existsSync(chromiumPath())) missing.push(`${chromiumPath()} (scripts/setup)`);
if (missing.length) {
  console.error(`page tests: missing ${missing.join(', ')}`);
  process.exit(process.env.CI ? 1 : 77);
}
const files = readdirSync(here).filter((f) => f.endsWith('.test.mjs')).sort().map((f) => join(here, f));
const filter = process.argv.slice(2);
const chosen = filter.length ? files.filter((f) => filter.includes(basename(f))) : files;
// One file after another: each starts its own browser.
let failed = 0;
for (const file of chosen) {
  const run = spawnSync(process.execPath, ['--test', file], { stdio: 'inherit' });
  if (run.status !== 0) failed += 1;
}
console.log(`page tests: ${chosen.length - failed} files passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
