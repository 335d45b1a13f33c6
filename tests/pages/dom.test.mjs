// The element builder and the error text of the shared `dom` module.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './harness.mjs';

const browser = await launchBrowser();

test('el sets attributes by their kind and skips empty children', async (t) => {
  const page = await openPage(browser, t, '/blank.html');
  const got = await page.evaluate(async () => {
    const { el } = await import('/common/dom.js');
    const input = el('input', { disabled: false, spellcheck: false, class: 'x', 'aria-hidden': true, hidden: true,
      title: undefined, value: 0, placeholder: null });
    const box = el('div', {}, 'a', null, undefined, false, 0, '', el('b', {}, '<i>no</i>'), 7);
    return {
      input: input.outerHTML,
      box: box.outerHTML,
      children: box.childNodes.length,
    };
  });
  assert.equal(got.input, '<input spellcheck="false" class="x" aria-hidden="true" hidden="" value="0">');
  // Text stays text: markup in a string is never parsed.
  assert.equal(got.box, '<div>a<b>&lt;i&gt;no&lt;/i&gt;</b>7</div>');
  assert.equal(got.children, 3);
});

test('errorText: a string as it is, an error by its message, else the fallback', async (t) => {
  const page = await openPage(browser, t, '/blank.html');
  const got = await page.evaluate(async () => {
    const { errorText } = await import('/common/dom.js');
    return [errorText('Cartella non trovata.', 'f'), errorText(new Error('rotto'), 'f'), errorText(undefined, 'f'),
      errorText({ message: 'oggetto' }, 'f'), errorText(new Error(''), 'f'), errorText(null, 'f')];
  });
  assert.deepEqual(got, ['Cartella non trovata.', 'rotto', 'f', 'f', 'f', 'f']);
});

test('debounce runs once with the latest arguments', async (t) => {
  const page = await openPage(browser, t, '/blank.html');
  const got = await page.evaluate(async () => {
    const { debounce } = await import('/common/dom.js');
    const calls = [];
    const f = debounce((...a) => calls.push(a), 30);
    f(1); f(2); f(3, 'x');
    await new Promise((resolve) => {
      const check = () => (calls.length ? resolve() : setTimeout(check, 10));
      check();
    });
    return calls;
  });
  assert.deepEqual(got, [[3, 'x']]);
});

// A path wraps after its separators, never right after its root, where a
// line would end with a lone "/"; copied, it is the path as it was.
test('pathPieces: a piece per name with its separator, the root kept with the first name', async (t) => {
  const page = await openPage(browser, t, '/blank.html');
  const cases = [
    ['/home/u/Documenti', ['/home/', 'u/', 'Documenti']],
    ['~/Scrivania/Fatture', ['~/Scrivania/', 'Fatture']],
    ['C:\\Users\\u', ['C:\\Users\\', 'u']],
    ['…/Riordinati/Bollette', ['…/Riordinati/', 'Bollette']],
    ['Fatture/2026', ['Fatture/', '2026']],
    ['/', ['/']],
  ];
  for (const [path, pieces] of cases) {
    const got = await page.evaluate(async (p) => {
      const { el, pathPieces } = await import('/common/dom.js');
      const box = el('p', {}, ...pathPieces(p));
      const pieces = [''];
      for (const node of box.childNodes) {
        if (node.nodeName === 'WBR') pieces.push('');
        else pieces[pieces.length - 1] += node.textContent;
      }
      return { pieces, text: box.textContent };
    }, path);
    assert.deepEqual(got.pieces, pieces, path);
    assert.equal(got.text, path);
  }
});

// Only a whole path from its root is cut into pieces: "Fatture/2026" or a
// date such as 5/3 in a message stay as they are.
test('textWithPaths: the paths of a message in pieces, the rest as text', async (t) => {
  const page = await openPage(browser, t, '/blank.html');
  const cases = [
    ["I can't open it: it's in /home/u/Licenze.", "I can't open it: it's in /home/|u/|Licenze."],
    ['in ~/Scrivania/Fatture/2026 dal 5/3', 'in ~/Scrivania/|Fatture/|2026 dal 5/3'],
    ['è in C:\\Programmi\\Norvik', 'è in C:\\Programmi\\|Norvik'],
    ['Fatture/2026 e a/b', 'Fatture/2026 e a/b'],
    ['<b>/x/y</b>', '<b>/x/y</b>'],
  ];
  for (const [text, shown] of cases) {
    const got = await page.evaluate(async (m) => {
      const { el, textWithPaths } = await import('/common/dom.js');
      const box = el('p', {}, ...textWithPaths(m));
      return { marked: [...box.childNodes].map((n) => (n.nodeName === 'WBR' ? '|' : n.textContent)).join(''),
        text: box.textContent, elements: box.querySelectorAll('b').length };
    }, text);
    assert.equal(got.marked, shown, text);
    assert.equal(got.text, text);
    assert.equal(got.elements, 0);
  }
});
