// The settings page: loading, the side bar with its ten tabs, and the hooks
// that save a pending edit before the window closes or loses the focus.
import { callCommand, followLanguage, installBrowserDebug, tr } from '../common/ipc.js';
import { el, errorText } from '../common/dom.js';
import { iconElement, uiIcons } from '../common/icons.js';
import '../common/window.js';
import { tabIcons } from './settings-icons.js';
import {
  dialogElement, flush, mergeOutside, resetForView, state, statusElement, unavailableNote,
} from './settings-frame.js';
import { buildOrganize } from './settings-organize.js';

const S = {
  title: tr('Impostazioni – Norvik', 'Settings – Norvik'),
  settings: tr('Impostazioni', 'Settings'),
  portableTag: tr('Portatile', 'Portable'),
  sections: tr('Sezioni', 'Sections'),
  retry: tr('Riprova', 'Try again'),
  unavailableTitle: tr('Impostazioni non disponibili', 'Settings not available'),
  oneMoment: tr('Caricamento…', 'Loading…'),
  loadFailed: tr('Impossibile leggere le impostazioni.', "Can't read the settings."),
};

const TABS = [
  ['organize', tr('Riordino e destinazioni', 'Tidying and destinations')],
  ['watch', tr('Cartella sorvegliata', 'Watched folder')],
  ['search', tr('Cerca nel computer', 'Search this computer')],
  ['wisp', tr('Zirla', 'Wisp')],
  ['focus', tr('Concentrazione', 'Focus')],
  ['pause', tr('Pausa e scorciatoia', 'Break and shortcut')],
  ['chat', tr('Chat', 'Chat')],
  ['model', tr('Modello', 'Model')],
  ['system', tr('Sistema', 'System')],
  ['info', tr('Informazioni', 'About')],
];

document.title = S.title;
installBrowserDebug();
const root = document.getElementById('app');
if (!root) throw new Error('Radice #app mancante');

// The code of every tab but the first is fetched when the tab is first
// shown: the window opens with the scripts, the work and the drawing of the
// one tab on screen.
const folders = () => import('./settings-folders.js');
const wisp = () => import('./settings-wisp.js');
const system = () => import('./settings-system.js');

function buildFrame() {
  const organize = buildOrganize();
  let model = null;
  const modelTab = () => (model ??= import('./settings-model.js').then((m) => m.createModelTab()));
  const builders = {
    organize: () => organize.groups,
    watch: () => folders().then((m) => m.buildWatch()),
    search: () => folders().then((m) => m.buildSearch()),
    wisp: () => wisp().then((m) => m.buildWisp()),
    focus: () => wisp().then((m) => m.buildFocus()),
    pause: () => wisp().then((m) => m.buildPause()),
    chat: () => wisp().then((m) => m.buildChat()),
    model: () => modelTab().then((tab) => tab.groups),
    system: () => system().then((m) => m.buildSystem()),
    info: () => system().then((m) => m.buildInfo()),
  };
  // The model tab asks for its report only while it is the one shown.
  const onShow = { model: (stillShown) => modelTab().then((tab) => { if (stillShown()) tab.onShow(); }) };

  const tabs = [];
  const panels = [];
  const content = el('main', { class: 'content' });
  const tablist = el('div', { class: 'tabs', role: 'tablist', 'aria-orientation': 'vertical', 'aria-label': S.sections });
  TABS.forEach(([id, label], index) => {
    const tab = el('button', {
      type: 'button', role: 'tab', id: `tab-${id}`, class: 'tab', 'aria-controls': `panel-${id}`, 'aria-selected': 'false', tabindex: '-1',
    }, iconElement(tabIcons[id]), el('span', { class: 'tab-label', 'data-label': label }, label));
    tab.addEventListener('click', () => select(index, false));
    tab.addEventListener('keydown', (e) => {
      let next = null;
      if (e.key === 'ArrowDown') next = (index + 1) % TABS.length;
      else if (e.key === 'ArrowUp') next = (index - 1 + TABS.length) % TABS.length;
      else if (e.key === 'Home') next = 0;
      else if (e.key === 'End') next = TABS.length - 1;
      if (next === null) return;
      e.preventDefault();
      select(next, true);
    });
    tabs.push(tab);
    tablist.append(tab);
    const panel = el('section', { role: 'tabpanel', id: `panel-${id}`, class: 'panel', 'aria-labelledby': `tab-${id}`, hidden: true },
      el('h2', { class: 'panel-title' }, label));
    panels.push(panel);
    content.append(panel);
  });

  let shown = null;
  const built = new Set();
  // A panel whose code is still on its way is busy; one whose code cannot be
  // had says that part is unavailable instead of staying empty.
  function build(index) {
    const panel = panels[index];
    const groups = builders[TABS[index][0]]();
    if (Array.isArray(groups)) {
      panel.append(...groups);
      return;
    }
    panel.setAttribute('aria-busy', 'true');
    groups.then((g) => panel.append(...g), () => panel.append(unavailableNote()))
      .finally(() => panel.removeAttribute('aria-busy'));
  }

  function select(index, moveFocus) {
    if (!built.has(index)) {
      built.add(index);
      build(index);
    }
    tabs.forEach((t, i) => {
      t.setAttribute('aria-selected', String(i === index));
      t.tabIndex = i === index ? 0 : -1;
    });
    panels.forEach((p, i) => { p.hidden = i !== index; });
    // Only a switch can find the content scrolled; at load, setting it would
    // force a layout of the page before its first frame.
    if (shown !== null) content.scrollTop = 0;
    shown = index;
    // Kept in the address, so that a reload (a new interface language) opens
    // the same tab again.
    window.history.replaceState(null, '', `#${TABS[index][0]}`);
    if (moveFocus) tabs[index].focus();
    onShow[TABS[index][0]]?.(() => shown === index);
  }

  const side = el('nav', { class: 'side', 'aria-label': S.settings },
    el('div', { class: 'brand' }, iconElement(uiIcons.mark), el('h1', {}, S.settings),
      state.view.portable ? el('span', { class: 'tag' }, S.portableTag) : null),
    tablist);
  const main = el('div', { class: 'main' }, content, el('footer', { class: 'statusbar' }, statusElement()));
  root.replaceChildren(el('div', { class: 'layout' }, side, main), dialogElement());
  select(Math.max(0, TABS.findIndex(([id]) => window.location.hash === `#${id}`)), false);
  organize.loadHistory();
}

// The settings usually come within a frame or two: the waiting line shows
// only when they are late, so an open lays out and paints the page once.
const kLateMs = 400;

async function load() {
  root.replaceChildren();
  root.setAttribute('aria-busy', 'true');
  const late = setTimeout(() => {
    root.replaceChildren(el('div', { class: 'centre' }, el('p', { class: 'muted' }, S.oneMoment)));
  }, kLateMs);
  try {
    const view = await callCommand('get_settings');
    clearTimeout(late);
    resetForView(view);
    buildFrame();
  } catch (e) {
    clearTimeout(late);
    const retry = el('button', { type: 'button', class: 'btn primary' }, S.retry);
    retry.addEventListener('click', load);
    root.replaceChildren(el('div', { class: 'centre failure' }, el('h1', {}, S.unavailableTitle),
      el('p', { class: 'note note-warn', role: 'alert' }, errorText(e, S.loadFailed) || S.loadFailed), retry));
    retry.focus();
  } finally {
    root.removeAttribute('aria-busy');
  }
}

window.__wispFlush = flush;
window.addEventListener('blur', () => { flush(); });
window.addEventListener('pagehide', () => { flush(); });
window.addEventListener('focus', () => { mergeOutside(); });
document.addEventListener('visibilitychange', () => {
  if (document.hidden) flush();
  else mergeOutside();
});

followLanguage();
load();
