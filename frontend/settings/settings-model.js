// The settings page's model tab: this computer, the catalogue's models, and a
// running download followed live.
import { callCommand, formatGigabytes, formatNumber, tr } from '../common/ipc.js';
import { el, errorText } from '../common/dom.js';
import { bindSwitch, confirmAction, dialogOpen, group, note, state, switchRow, T as F } from './settings-frame.js';
import { durationText } from './settings-durations.js';

export { durationText };

const FAT_LIMIT = 4294967295;
const POLL_MS = 1000;

const S = {
  thisComputer: tr('Questo computer', 'This computer'),
  looking: tr('Verifica del computer…', 'Checking the computer…'),
  hwFailed: tr('Impossibile leggere memoria e modelli.', "Can't read memory and models."),
  memory: tr('Memoria', 'Memory'),
  memoryV: (t, f) => tr(`${t} (libera ora ${f})`, `${t} (${f} free now)`),
  memoryUnknown: tr('Non rilevabile: per prudenza si usa il modello piccolo.', "Can't be detected: to be safe the small model is used."),
  gpu: tr('Scheda video', 'Graphics card'),
  gpuPortable: tr('Non usata nella versione portatile: il modello lavora con il processore.', 'Not used in the portable version: the model works with the processor.'),
  gpuNone: tr("Nessuna scheda video abbastanza potente: il modello lavora con il processore, un po' più lentamente.",
    'No graphics card powerful enough: the model works with the processor, a little more slowly.'),
  gpuShared: (n) => tr(`${n}, memoria condivisa`, `${n}, shared memory`),
  gpuDedicated: (n, v) => tr(`${n}, ${v} dedicati`, `${n}, ${v} dedicated`),
  gpuOff: (g) => tr(`${g}. Non in uso: con il modello non ha funzionato (o è spenta in config.json), quindi il modello lavora con il processore.`,
    `${g}. Not in use: it didn't work with the model (or it's turned off in config.json), so the model works with the processor.`),
  stick: tr('Chiavetta', 'USB drive'),
  freeStick: tr('Spazio libero sulla chiavetta', 'Free space on the USB drive'),
  freeModels: tr('Spazio libero per i modelli', 'Free space for the models'),
  advice: (r) => tr(`Consiglio: ${r}`, `Advice: ${r}`),
  noAdvice: tr('nessuno, si usa il modello piccolo.', 'none, the small model is used.'),
  lowRamLabel: tr('Usa il modello lo stesso', 'Use the model anyway'),
  lowRamDesc: tr('Con così poca memoria il computer può diventare molto lento mentre la zirla legge o risponde.',
    'With so little memory the computer can become very slow while the wisp reads or answers.'),
  customModel: tr('Il modello di config.json non è tra questi: resta finché non ne scegli uno.', "The model in config.json isn't one of these: it stays until you choose one."),
  progress: (p, d, t, tail) => tr(`${p}%: ${d} di ${t}.${tail} Intanto puoi usare Norvik come sempre.`, `${p}%: ${d} of ${t}.${tail} Meanwhile you can use Norvik as usual.`),
  speedNow: (s) => tr(` Velocità: ${s} MB/s.`, ` Speed: ${s} MB/s.`),
  timeLeft: (t) => tr(` Tempo rimasto: ${t}.`, ` Time left: ${t}.`),
  dlRetrying: tr(' Connessione interrotta: il download riprende a breve da dove era arrivato.', ' The connection dropped: the download resumes shortly from where it got to.'),
  dlStep: (p) => `Download: ${p}%`,
  dlFailedLabel: (l) => tr(`Download di ${l} non riuscito.`, `Download of ${l} failed.`),
  dlDoneLabel: (l) => tr(`Download di ${l} finito.`, `Download of ${l} finished.`),
  dlStopped: tr('Download fermato.', 'Download stopped.'),
  models: tr('Modelli', 'Models'),
  modelsNet: tr("I modelli si scaricano da Hugging Face: è l'unico traffico di rete di Norvik.", "Models are downloaded from Hugging Face: it's Norvik's only network traffic."),
  inUse: tr('In uso', 'In use'),
  recommended: tr('Consigliato', 'Recommended'),
  downloaded: tr('Scaricato', 'Downloaded'),
  inPlace: tr('Già scaricato', 'Already downloaded'),
  sizeLicense: (s, l) => tr(`${s} · licenza ${l}`, `${s} · ${l} license`),
  lowRamFirst: tr('Per sceglierlo, prima accendi “Usa il modello lo stesso” qui sopra.', 'To choose it, first turn on “Use the model anyway” above.'),
  downloadOf: (l) => tr(`Download di ${l}`, `Download of ${l}`),
  onStick: tr('sulla chiavetta', 'on the USB drive'),
  onDisk: tr('sul disco', 'on the disk'),
  interrupted: (s, w) => tr(`Download interrotto: ${s} già ${w}. Scegliendolo riprende da lì.`, `Download interrupted: ${s} already saved ${w}. Choose it again to resume from there.`),
  needSpace: (n, w, f) => tr(`Servono ${n} liberi ${w}, ce ne sono ${f}: libera spazio per scaricarlo.`, `You need ${n} free ${w}; only ${f} is available. Free up some space to download it.`),
  missingFile: (w) => tr(`Il file di questo modello non è ancora ${w}: finché manca, la zirla non riordina.`,
    `This model's file isn't ${w} yet: until it is, the wisp doesn't tidy up.`),
  downloadLabel: (l) => tr(`Scarica ${l}`, `Download ${l}`),
  retry: tr('Riprova', 'Try again'),
  useThis: tr('Usa questo', 'Use this one'),
  useLabel: (l) => tr(`Usa ${l}`, `Use ${l}`),
  downloadUse: tr('Scarica e usa…', 'Download and use…'),
  downloadUseLabel: (l) => tr(`Scarica e usa ${l}`, `Download and use ${l}`),
  dlTitle: (l) => tr(`Scaricare ${l}?`, `Download ${l}?`),
  dlSize: (s, p) => tr(`Sono ${s} da Hugging Face${p}`, `It's ${s} from Hugging Face${p}`),
  dlPartial: (s) => tr(`, di cui ${s} già scaricati`, `, ${s} of it already downloaded`),
  dlNeed: (n, w, f) => tr(`. Servono ${n} liberi ${w}${f}.`, `. You need ${n} free ${w}${f}.`),
  dlFree: (f) => tr(`: ce ne sono ${f}`, `; ${f} is available`),
  dlTime: tr("Con una connessione normale ci vuole da qualche minuto a un'ora. Finché non è pronto e verificato resta in uso quello attuale: puoi continuare a usare Norvik.",
    "With a normal connection it takes from a few minutes to an hour. Until it's ready and verified the current one stays in use: you can keep using Norvik."),
  dlFat: tr('Tipo di chiavetta non rilevabile: se è in FAT32 un file così grande non ci sta e il download si fermerà a 4 GB.',
    "Can't detect the type of USB drive: if it's FAT32 such a large file won't fit and the download will stop at 4 GB."),
  dlThen: tr('Poi potrai eliminare quello vecchio per liberare spazio.', 'Then you can delete the old one to free up space.'),
  download: tr('Scarica', 'Download'),
  cancelDl: tr('Annulla download…', 'Cancel download…'),
  cancelDlLabel: (l) => tr(`Annulla il download di ${l}`, `Cancel the download of ${l}`),
  cancelDlTitle: (l) => tr(`Annullare il download di ${l}?`, `Cancel the download of ${l}?`),
  cancelDl1: tr('Viene tolta anche la parte già scaricata. Resta il modello attuale.', 'The part already downloaded is removed too. The current model stays.'),
  cancelDlOk: tr('Annulla download', 'Cancel download'),
  delPartial: tr('Elimina download incompleto…', 'Delete incomplete download…'),
  delPartialLabel: (l) => tr(`Elimina il download incompleto di ${l}`, `Delete the incomplete download of ${l}`),
  delPartialTitle: (l) => tr(`Eliminare il download incompleto di ${l}?`, `Delete the incomplete download of ${l}?`),
  delPartial1: (s) => tr(`Libera ${s}. Se lo sceglierai, il download riparte da capo.`, `It frees ${s}. If you choose it, it starts over.`),
  del: tr('Elimina', 'Delete'),
  delModel: tr('Elimina…', 'Delete…'),
  delModelLabel: (l) => tr(`Elimina ${l}`, `Delete ${l}`),
  delModelTitle: (l) => tr(`Eliminare ${l}?`, `Delete ${l}?`),
  delModel1: (s) => tr(`Libera ${s}. Se servirà di nuovo, andrà riscaricato.`, `It frees ${s}. If you need it again, it will have to be downloaded again.`),
};

/** Two reports with the same signature differ only in the progress of the same download. */
export function signature(report) {
  const r = JSON.parse(JSON.stringify(report));
  if (r.mem) r.mem.available_ram = 0;
  const id = r.download?.id ?? null;
  if (r.download) {
    r.free_space = 0;
    r.download = { id: r.download.id, total: r.download.total };
  }
  for (const m of r.models ?? []) {
    if (m.id === id) {
      m.partial = 0;
      m.needed_space = 0;
    }
  }
  return JSON.stringify(r);
}

function progressLine(d) {
  const percent = d.total ? Math.floor((d.done / d.total) * 100) : 0;
  let tail = '';
  if (d.retrying) {
    tail = S.dlRetrying;
  } else {
    if (d.speed_bps) tail += S.speedNow(formatNumber(d.speed_bps / 1e6, 1));
    if (d.eta_secs !== null && d.eta_secs !== undefined) tail += S.timeLeft(durationText(d.eta_secs));
  }
  return S.progress(percent, formatGigabytes(d.done), formatGigabytes(d.total), tail);
}

export function createModelTab() {
  const box = el('div', { class: 'model-box', 'aria-busy': 'true' }, el('p', { class: 'muted' }, S.looking));
  const announcer = el('p', { class: 'sr-only', role: 'status' });
  const message = el('div', { class: 'model-message' });
  let lastSignature = '';
  let progressView = null;
  let announcedTenth = -1;
  let lastDownloadId = null;
  let timer = null;
  let modelsHeading = null;
  // The model whose button was pressed last: its row is what the user looks at.
  let actedOn = null;
  // Where the user had the page, and where a shorter tab left it: a tab drawn
  // shorter (a progress row in place of an error and its button) makes the
  // engine pull the page up, and the next drawing, as long as the user has
  // not scrolled since, goes back to the user's place, not the pulled one.
  let held = null;

  const visible = () => box.isConnected && !box.closest('[hidden]') && !document.hidden;
  const rowOf = (id) => (id ? box.querySelector(`li.model[data-model="${CSS.escape(id)}"]`) : null);
  const inView = (element, scroller) => {
    if (!element || !scroller) return false;
    const r = element.getBoundingClientRect();
    const v = scroller.getBoundingClientRect();
    return r.bottom > v.top && r.top < v.bottom;
  };
  // Scrolls the least that shows the end of a row: its last two lines, where
  // a new error and its buttons are. The rest of the row stays where the
  // user had it, in sight or not.
  const showEndOf = (row, scroller) => {
    if (!row || !scroller) return;
    const tail = [...row.children].slice(-2).map((child) => child.getBoundingClientRect());
    const top = Math.min(...tail.map((r) => r.top));
    const bottom = Math.max(...tail.map((r) => r.bottom));
    const v = scroller.getBoundingClientRect();
    if (top < v.top) scroller.scrollTop -= v.top - top;
    else if (bottom > v.bottom) scroller.scrollTop += Math.min(bottom - v.bottom, top - v.top);
  };

  // The poll stops by itself when the tab or the page was hidden meanwhile;
  // selecting the tab or showing the page again refreshes and resumes it. An
  // open dialog keeps it going without drawing.
  function schedule(ms = POLL_MS) {
    clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      if (visible()) refresh();
    }, ms);
  }

  async function refresh() {
    clearTimeout(timer);
    timer = null;
    if (dialogOpen()) {
      schedule();
      return;
    }
    try {
      draw(await callCommand('get_hardware'));
    } catch (e) {
      lastSignature = '';
      progressView = null;
      box.removeAttribute('aria-busy');
      box.replaceChildren(note(errorText(e, S.hwFailed) || S.hwFailed, 'warn'));
    }
  }

  // Changes the tab's content where the user keeps their place in the page.
  function keepingPlace(change) {
    const scroller = box.closest('.content');
    if (!scroller) {
      change();
      return;
    }
    const here = scroller.scrollTop;
    const wanted = held && here === held.landed ? held.wanted : here;
    change();
    scroller.scrollTop = wanted;
    const landed = scroller.scrollTop;
    held = { wanted, landed };
    return landed;
  }

  async function act(button, command, args) {
    keepingPlace(() => message.replaceChildren());
    const key = button.dataset.action;
    actedOn = key.split(':')[0];
    button.disabled = true;
    try {
      draw(await callCommand(command, args), key);
    } catch (e) {
      message.replaceChildren(note(errorText(e, F.failed) || F.failed, 'warn', { role: 'alert' }));
      button.disabled = false;
      button.focus();
    }
  }

  function modelRow(report, m) {
    const downloading = report.download && report.download.id === m.id;
    const lowLock = report.low_ram && !report.allow_low_ram;
    const where = report.portable ? S.onStick : S.onDisk;
    const short = !m.present && report.free_space !== null && report.free_space !== undefined && report.free_space < m.needed_space;
    // The model in use without its file: nothing else would say so, and the
    // download it needs starts here, as in the welcome.
    const missing = m.active && !m.present && !downloading;
    const tags = [];
    if (m.active) tags.push(S.inUse);
    if (m.recommended) tags.push(S.recommended);
    // The model in use says its file is in place as well: after a failed
    // download nothing else would tell that it has come since.
    if (m.present) tags.push(m.active ? S.inPlace : S.downloaded);
    const row = el('li', { class: `model${m.active ? ' active' : ''}`, 'data-model': m.id },
      el('p', { class: 'model-title' }, m.label, ...tags.map((t) => el('span', { class: 'tag' }, el('span', { class: 'sr-only' }, ', '), t))),
      el('p', { class: 'muted' }, S.sizeLicense(formatGigabytes(m.size), m.license)));
    if (m.blocked) row.append(el('p', { class: 'warn-text' }, m.blocked));
    else if (lowLock && !m.active) row.append(el('p', { class: 'muted' }, S.lowRamFirst));
    if (missing) row.append(note(S.missingFile(where), 'warn'));
    if (downloading) {
      const d = report.download;
      const line = el('p', { class: 'muted' }, progressLine(d));
      const bar = el('progress', { max: String(d.total || 1), value: String(d.done || 0), 'aria-label': S.downloadOf(m.label) });
      progressView = { line, bar };
      row.append(line, bar);
    } else if (!m.present && m.partial > 0) {
      row.append(el('p', { class: 'muted' }, S.interrupted(formatGigabytes(m.partial), where)));
    }
    if (!downloading && !m.present && !m.blocked && short) {
      row.append(el('p', { class: 'warn-text' }, S.needSpace(formatGigabytes(m.needed_space), where, formatGigabytes(report.free_space))));
    }
    // The native text is a whole sentence that already says what failed.
    if (m.last_error && !downloading) row.append(note(m.last_error, 'warn'));

    const buttons = [];
    const button = (role, text, labelText, onClick) => {
      const b = el('button', { type: 'button', class: 'btn small', 'aria-label': labelText, 'data-action': `${m.id}:${role}` }, text);
      b.addEventListener('click', () => onClick(b));
      buttons.push(b);
    };
    if (!m.active && !m.blocked && !downloading && !lowLock && (m.present || !short)) {
      button('use', m.present ? S.useThis : S.downloadUse, m.present ? S.useLabel(m.label) : S.downloadUseLabel(m.label), async (b) => {
        if (!m.present) {
          const sizeText = S.dlSize(formatGigabytes(m.size), m.partial > 0 ? S.dlPartial(formatGigabytes(m.partial)) : '')
            + S.dlNeed(formatGigabytes(m.needed_space), where, report.free_space !== null && report.free_space !== undefined ? S.dlFree(formatGigabytes(report.free_space)) : '');
          const paragraphs = [sizeText, S.dlTime];
          if (report.portable && report.file_system === null && m.size > FAT_LIMIT) paragraphs.push(S.dlFat);
          paragraphs.push(S.dlThen);
          if (!(await confirmAction({ title: S.dlTitle(m.label), paragraphs, confirm: S.download }))) return;
        }
        act(b, 'set_model', { id: m.id });
      });
    }
    if (missing && !m.blocked && !lowLock && !short) {
      button('download', m.last_error ? S.retry : S.download, S.downloadLabel(m.label), (b) => act(b, 'set_model', { id: m.id }));
    }
    if (downloading && !m.active) {
      button('cancel', S.cancelDl, S.cancelDlLabel(m.label), async (b) => {
        if (await confirmAction({ title: S.cancelDlTitle(m.label), paragraphs: [S.cancelDl1], confirm: S.cancelDlOk, danger: true })) act(b, 'delete_model', { id: m.id });
      });
    } else if (!downloading && !m.present && m.partial > 0) {
      button('partial', S.delPartial, S.delPartialLabel(m.label), async (b) => {
        if (await confirmAction({ title: S.delPartialTitle(m.label), paragraphs: [S.delPartial1(formatGigabytes(m.partial))], confirm: S.del, danger: true })) act(b, 'delete_model', { id: m.id });
      });
    }
    if (m.present && !m.active) {
      button('delete', S.delModel, S.delModelLabel(m.label), async (b) => {
        if (await confirmAction({ title: S.delModelTitle(m.label), paragraphs: [S.delModel1(formatGigabytes(m.size))], confirm: S.del, danger: true })) act(b, 'delete_model', { id: m.id });
      });
    }
    if (buttons.length) row.append(el('div', { class: 'actions' }, ...buttons));
    return row;
  }

  function graphicsText(r) {
    if (r.portable) return S.gpuPortable;
    if (!r.mem.gpu) return S.gpuNone;
    const g = r.mem.gpu.unified ? S.gpuShared(r.mem.gpu.name) : S.gpuDedicated(r.mem.gpu.name, formatGigabytes(r.mem.gpu.vram));
    return r.gpu_off ? S.gpuOff(g) : g;
  }

  function draw(report, focusKey) {
    const sig = signature(report);
    const d = report.download;
    if (sig === lastSignature && progressView && d) {
      progressView.bar.max = d.total || 1;
      progressView.bar.value = d.done || 0;
      progressView.line.textContent = progressLine(d);
    } else {
      lastSignature = sig;
      progressView = null;
      let key = focusKey;
      if (!key && box.contains(document.activeElement)) key = document.activeElement.dataset?.action ?? 'other';
      const facts = el('dl', { class: 'facts' },
        el('dt', {}, S.memory), el('dd', {}, report.mem.total_ram > 0
          ? S.memoryV(formatGigabytes(report.mem.total_ram), formatGigabytes(report.mem.available_ram)) : S.memoryUnknown),
        el('dt', {}, S.gpu), el('dd', {}, graphicsText(report)));
      if (report.portable && report.file_system) facts.append(el('dt', {}, S.stick), el('dd', {}, report.file_system.toUpperCase()));
      if (report.free_space !== null && report.free_space !== undefined) {
        facts.append(el('dt', {}, report.portable ? S.freeStick : S.freeModels), el('dd', {}, formatGigabytes(report.free_space)));
      }
      const computer = group(S.thisComputer, facts, el('p', {}, S.advice(report.reason ?? S.noAdvice)));
      if (report.low_ram) {
        const sw = switchRow({
          label: S.lowRamLabel, desc: S.lowRamDesc, checked: report.allow_low_ram,
          onToggle: async (on) => {
            const ok = await bindSwitch(() => state.work.allow_low_ram, (v) => { state.work.allow_low_ram = v; })(on);
            if (ok) refresh();
            return ok;
          },
        });
        sw.input.dataset.action = 'low-ram';
        computer.append(sw.row);
      }
      if (report.custom_model) computer.append(note(S.customModel));
      const modelsGroup = group(S.models, message, el('ul', { class: 'models' }, ...report.models.map((m) => modelRow(report, m))), note(S.modelsNet));
      modelsHeading = modelsGroup.querySelector('h3');
      box.removeAttribute('aria-busy');
      // Emptied for a moment, the box let the engine bring the page back to
      // its top: the place the user scrolled to stays, and the end of the row
      // they acted on, when the row was in sight, stays in sight however it grew.
      const scroller = box.closest('.content');
      const keep = inView(rowOf(actedOn), scroller) ? actedOn : null;
      const landed = keepingPlace(() => box.replaceChildren(computer, modelsGroup, announcer));
      showEndOf(rowOf(keep), scroller);
      // Moved to show the row's end, the page is where the user now has it.
      if (scroller && scroller.scrollTop !== landed) held = { wanted: scroller.scrollTop, landed: scroller.scrollTop };
      if (key) {
        const enabled = [...box.querySelectorAll('[data-action]')].filter((b) => !b.disabled);
        const prefix = `${key.split(':')[0]}:`;
        const target = enabled.find((b) => b.dataset.action === key) ?? enabled.find((b) => b.dataset.action.startsWith(prefix));
        if (target) target.focus();
        else {
          modelsHeading.tabIndex = -1;
          modelsHeading.focus({ preventScroll: true });
        }
      }
    }
    if (d) {
      const tenth = Math.floor((d.done / Math.max(d.total, 1)) * 10);
      if (tenth !== announcedTenth) {
        announcer.textContent = S.dlStep(tenth * 10);
        announcedTenth = tenth;
      }
    } else if (lastDownloadId) {
      const m = report.models.find((x) => x.id === lastDownloadId);
      if (m) announcer.textContent = m.last_error ? S.dlFailedLabel(m.label) : m.present ? S.dlDoneLabel(m.label) : S.dlStopped;
      else announcer.textContent = S.dlStopped;
      announcedTenth = -1;
    }
    lastDownloadId = d ? d.id : null;
    clearTimeout(timer);
    timer = null;
    if (d && visible()) schedule();
  }

  document.addEventListener('visibilitychange', () => {
    if (!document.hidden && visible()) refresh();
  });
  // Back from elsewhere (a model file put in place by hand, a chat that
  // loaded the model), the tab shows the computer as it is now.
  window.addEventListener('focus', () => {
    if (visible()) refresh();
  });

  // A tab shown again starts from the place the page gives it.
  const show = () => {
    held = null;
    return refresh();
  };

  return { groups: [box], onShow: show };
}
