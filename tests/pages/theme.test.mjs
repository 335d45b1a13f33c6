// The shared theme's controls in the light and the dark scheme: the engine's
// own controls take the program's orange, check boxes and radio buttons are
// drawn in the page's colours (the engine drew an unchecked one white on a
// dark page), and a disabled primary button stays readable.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './harness.mjs';

const browser = await launchBrowser();

async function themedPage(t, colorScheme) {
  const page = await openPage(browser, t, '/blank.html');
  await page.emulateMedia({ colorScheme });
  await page.evaluate(() => new Promise((resolve) => {
    const link = Object.assign(document.createElement('link'), { rel: 'stylesheet', href: '/common/theme.css' });
    link.onload = resolve;
    document.head.append(link);
    document.body.style.background = 'var(--surface)';
    document.getElementById('app').innerHTML = '<input type="checkbox" id="off"><input type="checkbox" id="on" checked>'
      + '<input type="radio" name="r" id="r-off"><input type="radio" name="r" id="r-on" checked>'
      + '<button class="btn primary" id="go" disabled>Avanti</button>';
  }));
  return page;
}

// Colours as the page paints them: each element's colour over what lies
// under it, with its opacity; contrast as WCAG 2 counts it.
function looks() {
  const rgba = (text) => {
    const m = text.match(/[\d.]+/g).map(Number);
    return { r: m[0], g: m[1], b: m[2], a: m.length > 3 ? m[3] : 1 };
  };
  const over = (top, under, alpha) => ({
    r: top.r * alpha + under.r * (1 - alpha), g: top.g * alpha + under.g * (1 - alpha), b: top.b * alpha + under.b * (1 - alpha),
  });
  const luminance = ({ r, g, b }) => [r, g, b].map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  }).reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
  const contrast = (x, y) => {
    const [hi, lo] = [luminance(x), luminance(y)].sort((a, b) => b - a);
    return (hi + 0.05) / (lo + 0.05);
  };
  const root = getComputedStyle(document.documentElement);
  const page = rgba(getComputedStyle(document.body).backgroundColor);
  const fill = (id) => {
    const s = getComputedStyle(document.getElementById(id));
    const own = rgba(s.backgroundColor);
    return over(over(own, page, own.a), page, Number(s.opacity));
  };
  const probe = document.createElement('i');
  document.body.append(probe);
  const resolved = (name) => {
    probe.style.color = `var(${name})`;
    return getComputedStyle(probe).color;
  };
  const go = getComputedStyle(document.getElementById('go'));
  const goFill = fill('go');
  const goText = over(rgba(go.color), goFill, Number(go.opacity));
  return {
    accentColor: root.accentColor,
    accent: resolved('--accent'),
    fieldLuminance: luminance(rgba(resolved('--field'))),
    unchecked: ['off', 'r-off'].map((id) => luminance(fill(id))),
    checked: ['on', 'r-on'].map((id) => getComputedStyle(document.getElementById(id)).backgroundColor),
    disabledContrast: contrast(goText, goFill),
  };
}

for (const scheme of ['light', 'dark']) {
  test(`${scheme}: the controls take the page's colours, and a disabled primary button reads`, async (t) => {
    const page = await themedPage(t, scheme);
    const seen = await page.evaluate(looks);
    assert.equal(seen.accentColor, seen.accent, 'the engine\'s controls take the accent');
    for (const l of seen.unchecked) assert.ok(Math.abs(l - seen.fieldLuminance) < 0.01, `an unchecked box as bright as a field (${l})`);
    if (scheme === 'dark') for (const l of seen.unchecked) assert.ok(l < 0.1, `no white box on a dark page (${l})`);
    assert.deepEqual(seen.checked, [seen.accent, seen.accent]);
    assert.ok(seen.disabledContrast >= 4.5, `the disabled primary button's text at ${seen.disabledContrast.toFixed(2)}:1`);
  });
}
