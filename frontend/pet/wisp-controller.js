// The pet page's controller: draws the pet with the rig, follows the native
// events, plays the ordered animations (a one-shot's end is reported back),
// recognises the user's gestures and reports them, hands dropped files over,
// and writes diagnostic lines into the native log. Its parts come in as
// arguments so that tests can drive it with their own bridge and rig.
import { ClickCounter, PettingDetector } from './wisp-gestures.js';
import { inSeason } from './wisp-skin.js';

const AIR = 40;
const DESIGN_HEIGHT = 200;
const EYE = [131, 110];
const LOOK_ANIMS = new Set(['idle', 'sit', 'lie']);
const FALLBACK_ONE_SHOTS = new Set(['stretch', 'yawn', 'scratch', 'sniff', 'look', 'jump', 'flip', 'land', 'climb',
  'peek_out', 'pounce', 'play_bow', 'spin', 'shake', 'groom', 'dig']);
const RETURN_MS = 1500;
const DRAG_PX = 4;
const PETTING_END_MS = 600;
const DOUBLE_REPORT_MS = 400;
const REFUSED_DROP_MS = 2500;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

/** The size factor for a window's inner height: height / 200 within 0.3..1.5, else 1. */
export function sizeFactor(height) {
  return typeof height === 'number' && height > 0 ? clamp(height / DESIGN_HEIGHT, 0.3, 1.5) : 1;
}

/** The head's angle towards a look target, or 0. */
export function lookAngle(target, facing) {
  if (!Array.isArray(target)) return 0;
  const x = facing === 'left' ? 160 - target[0] : target[0];
  const dx = x - EYE[0];
  if (dx <= 4) return 0;
  return clamp((Math.atan2(target[1] - EYE[1], dx) * 180) / Math.PI / 3, -12, 10);
}

/** "MM-DD" of a "YYYY-MM-DD" override when valid, else of the local date. */
export function monthDayOf(override, today = new Date()) {
  const m = typeof override === 'string' ? /^\d{4}-(\d{2}-\d{2})$/.exec(override) : null;
  if (m && /^(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])$/.test(m[1])) return m[1];
  const mm = String(today.getMonth() + 1).padStart(2, '0');
  const dd = String(today.getDate()).padStart(2, '0');
  return `${mm}-${dd}`;
}

function errorMessage(e, fallback) {
  if (typeof e === 'string') return e;
  if (e instanceof Error && e.message) return e.message;
  return fallback;
}

/** Why a rig's first drawing cannot come, or null once it has. */
function firstDrawFault(rig) {
  return rig.firstDraw().then(() => null, (e) => `disegno non decodificabile (${errorMessage(e, 'errore')})`);
}

/**
 * Starts the page. `deps`: { app, stage, win, bridge: {loadSkin, skinDrawn, getWispState, wispInput, dropFiles,
 * log, listen(name, handler), startDragging}, buildSkin, makeRig(stage, skin, onDone), playSound, unlockAudio,
 * unavailableText, inShell, onDragDrop(handler) }. Resolves to the controller once start-up is done.
 */
export async function startWisp(deps) {
  const { app, stage, win, bridge } = deps;
  const s = {
    ordered: 'idle', speed: null, base: 'idle', reported: false, override: null, facing: 'right', lookAt: null,
    scale: 1, clip: { left: 0, right: 0 }, nativeHidden: false, seasonal: true, todayOverride: null,
    seen: { anim: false, outfit: false, seasonal: false, clip: false }, skinError: '', stateError: '',
  };
  let rig = null;
  const timers = { override: null, back: null, petting: null, double: null, midnight: null };
  const cancel = (name) => {
    clearTimeout(timers[name]);
    timers[name] = null;
  };
  const send = (kind, data = null) => {
    bridge.wispInput(kind, data).catch(() => console.debug('wisp_input non disponibile'));
  };

  const isOneShot = (name) => (rig && rig.has(name) ? !rig.isLoop(name) : FALLBACK_ONE_SHOTS.has(name));

  function updateLook(name) {
    if (!rig) return;
    rig.setLook(s.lookAt && LOOK_ANIMS.has(name) ? lookAngle(s.lookAt, s.facing) : 0);
  }

  function render() {
    if (!rig) return;
    if (s.override) {
      updateLook(s.override);
      rig.play(s.override, 1);
      return;
    }
    const name = isOneShot(s.ordered) && s.reported ? s.base : s.ordered;
    const natural = rig.speedOf(name);
    const rate = s.speed !== null && natural ? clamp(s.speed / natural, 0.2, 5) : 1;
    updateLook(name);
    rig.play(name, rate);
  }

  function reportEnd(name) {
    if (s.reported || name !== s.ordered) return;
    s.reported = true;
    send('anim_done', name);
    cancel('back');
    timers.back = setTimeout(() => {
      timers.back = null;
      render();
    }, RETURN_MS);
  }

  function order(name, speed) {
    cancel('back');
    s.ordered = name;
    s.speed = typeof speed === 'number' ? speed : null;
    s.reported = false;
    const oneShot = isOneShot(name);
    if (!oneShot) s.base = name;
    render();
    if (oneShot && (s.override || !rig || !rig.has(name) || isPaused())) reportEnd(name);
  }

  function setOverride(name, ms) {
    cancel('override');
    s.override = name;
    if (name && isOneShot(s.ordered)) reportEnd(s.ordered);
    render();
    if (ms) {
      timers.override = setTimeout(() => {
        timers.override = null;
        s.override = null;
        render();
      }, ms);
    }
  }

  // The stage is laid out at the pet's size (zoom) rather than laid out at
  // the skin's and scaled by a transform: the engine then draws each
  // picture's layer at the size it shows, instead of at the skin's size to be
  // scaled down on every frame. The stage's own lengths (the shift of a
  // clip) are in skin pixels, zoomed like the rest.
  function applyClip() {
    stage.style.zoom = String(s.scale);
    stage.style.transform = s.clip.left > 0 ? `translateX(${-s.clip.left}px)` : '';
    rig?.setClip(s.clip);
  }

  function applySize() {
    const next = sizeFactor(win.innerHeight);
    if (next === s.scale) return;
    s.scale = next;
    document.documentElement.style.setProperty('--s', String(next));
    applyClip();
  }

  function evaluateSeason(animate) {
    if (!rig) return;
    const day = monthDayOf(s.todayOverride);
    const name = s.seasonal ? Object.keys(rig.seasons).find((k) => inSeason(rig.seasons[k], day)) ?? null : null;
    rig.setSeason(name, animate);
    cancel('midnight');
    const now = new Date();
    const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
    timers.midnight = setTimeout(() => evaluateSeason(true), Math.max(1000, midnight - now));
  }

  function isPaused() {
    return s.nativeHidden || document.visibilityState === 'hidden';
  }

  function applyPause() {
    rig?.setPaused(isPaused());
  }

  let lastStatus = null;
  function diagnose(reason) {
    const parts = [rig ? 'skin caricata' : `skin assente (${s.skinError})`];
    if (s.stateError) parts.push(`stato non disponibile (${s.stateError})`);
    parts.push(`visibilityState ${document.visibilityState}`);
    parts.push(`nascosta dal programma ${s.nativeHidden}`);
    parts.push(`rig in pausa ${rig ? rig.isPaused() : '-'}`);
    const status = parts.join(', ');
    if (status === lastStatus) return;
    lastStatus = status;
    let frames = 0;
    const start = performance.now();
    const count = () => {
      frames += 1;
      if (performance.now() - start < 1000) requestAnimationFrame(count);
    };
    requestAnimationFrame(count);
    setTimeout(() => bridge.log(`zirla (${reason}): ${status}, fotogrammi nel secondo dopo ${frames}`), 1000);
  }

  // The moments of the page's start, in milliseconds since 1970 as the
  // native log has them, for the start-up benchmark: the document read, the
  // rig built from the skin, and the first frame drawn with it.
  function logStartTimes(at) {
    requestAnimationFrame(() => setTimeout(() => {
      const since1970 = (t) => (t ? Math.round(performance.timeOrigin + t) : '-');
      const nav = performance.getEntriesByType?.('navigation')?.[0];
      bridge.log(`zirla: tempi di avvio in ms: documento ${since1970(nav?.domContentLoadedEventEnd)}, `
        + `skin ${since1970(at)}, primo fotogramma ${since1970(performance.now())}`);
    }, 0));
  }

  function showError(text) {
    stage.replaceChildren();
    stage.classList.add('wisp-error');
    stage.textContent = text;
  }

  // 1. The size factor, before anything is drawn: a window the program has
  // already made smaller must never show a frame of the pet at full size.
  applySize();
  applyClip();
  win.addEventListener('resize', applySize);

  // Tells the program once a frame with the skin is on screen: the deadline
  // for it is the program's, as a drawing that paints for minutes may keep
  // this page from running any timer of its own.
  function reportDrawn() {
    requestAnimationFrame(() => requestAnimationFrame(() => {
      bridge.skinDrawn().catch(() => console.debug('skin_drawn non disponibile'));
    }));
  }

  // 2. The skin and the rig. A skin with a picture the engine cannot decode
  // gives way to the one that ships with the program.
  async function drawnRig(options) {
    const made = deps.makeRig(stage, deps.buildSkin(await bridge.loadSkin(options)), (name) => {
      if (!s.override) reportEnd(name);
    });
    const fault = await firstDrawFault(made);
    if (fault && !options) {
      bridge.log(`zirla: la skin non si è disegnata (${fault}): uso quella di serie`);
      stage.replaceChildren();
      return drawnRig({ shipped: true });
    }
    if (fault) bridge.log(`zirla: la skin di serie non si è disegnata (${fault})`);
    else reportDrawn();
    return made;
  }
  let rigAt = null;
  try {
    rig = await drawnRig();
    rigAt = performance.now();
  } catch (e) {
    s.skinError = errorMessage(e, deps.unavailableText);
    console.error(s.skinError);
    rig = null;
    showError(s.skinError);
  }

  // 3. The animation, gaze, outfit and season orders.
  await bridge.listen('wisp://anim', (p) => {
    s.seen.anim = true;
    s.facing = p?.facing === 'left' ? 'left' : 'right';
    rig?.setFacing(s.facing);
    order(String(p?.anim ?? 'idle'), p?.speed_px_s ?? null);
  });
  await bridge.listen('wisp://look', (p) => {
    s.lookAt = Array.isArray(p?.at) ? p.at : null;
    updateLook(s.override ?? (isOneShot(s.ordered) && s.reported ? s.base : s.ordered));
  });
  await bridge.listen('wisp://outfit', (p) => {
    s.seen.outfit = true;
    rig?.setOutfit(p?.outfit ?? null, true);
  });
  await bridge.listen('wisp://seasonal', (p) => {
    s.seen.seasonal = true;
    s.seasonal = p?.enabled !== false;
    evaluateSeason(true);
  });

  // 4. The size factor, taken at the start, now reaches the rig too.
  applyClip();

  // 5. The clip and the sounds.
  await bridge.listen('wisp://clip', (p) => {
    s.seen.clip = true;
    s.clip = { left: Number(p?.left) || 0, right: Number(p?.right) || 0 };
    applyClip();
  });
  await bridge.listen('wisp://sound', (p) => deps.playSound(p?.name, p?.volume));

  // 6. The pet's state at load.
  try {
    const state = await bridge.getWispState();
    if (!s.seen.anim) {
      s.facing = state.facing === 'left' ? 'left' : 'right';
      rig?.setFacing(s.facing);
      order(state.anim, null);
    }
    if (!s.seen.outfit) rig?.setOutfit(state.outfit ?? null, false);
    if (!s.seen.seasonal) s.seasonal = state.seasonal !== false;
    s.todayOverride = state.today_override ?? null;
    if (!s.seen.clip && state.clip) {
      s.clip = { left: Number(state.clip.left) || 0, right: Number(state.clip.right) || 0 };
      applyClip();
    }
  } catch (e) {
    s.stateError = errorMessage(e, deps.unavailableText);
    console.warn('Stato zirla non disponibile');
    bridge.log(`zirla: stato non disponibile (${s.stateError})`);
    render();
  }

  // 7. The season.
  evaluateSeason(false);

  // 8. Visibility.
  document.addEventListener('visibilitychange', () => {
    applyPause();
    diagnose('visibilitychange');
  });
  // The start is reported before the native side's word on visibility, which
  // a window kept for the page while it loaded hands over as soon as it listens.
  applyPause();
  diagnose('avvio');
  await bridge.listen('wisp://visible', (p) => {
    s.nativeHidden = p?.visible === false;
    applyPause();
    diagnose('wisp://visible');
  });
  logStartTimes(rigAt);

  // 9. Gestures.
  const petting = new PettingDetector();
  const clicks = new ClickCounter();
  let press = null;
  let dragging = false;

  function endPetting() {
    cancel('petting');
    if (petting.reset()) send('petting_end');
  }
  function endDrag() {
    app.classList.remove('pressed');
    dragging = false;
    press = null;
    send('drag_end');
  }

  app.addEventListener('pointerdown', (e) => {
    deps.unlockAudio();
    if (e.button !== 0) return;
    endPetting();
    press = { x: e.screenX, y: e.screenY };
    dragging = false;
    app.classList.add('pressed');
    send('pointer_down');
  });
  win.addEventListener('pointermove', (e) => {
    if (!press) return;
    // A drag whose release this page never had (the window manager moving
    // the window holds the pointer) ends as a release would end it.
    if (dragging && e.buttons === 0) {
      endDrag();
      return;
    }
    if (!dragging && Math.hypot(e.screenX - press.x, e.screenY - press.y) > DRAG_PX) {
      dragging = true;
      cancel('double');
      clicks.clear();
      send('drag_start');
      if (deps.inShell) bridge.startDragging().catch((err) => console.warn('startDragging', err));
    }
  });
  win.addEventListener('pointerup', () => {
    if (!press) return;
    app.classList.remove('pressed');
    if (dragging) {
      endDrag();
      return;
    }
    press = null;
    send('click');
    cancel('double');
    const answer = clicks.click(performance.now());
    if (answer === 'tease') send('tease');
    if (answer === 'double') {
      timers.double = setTimeout(() => {
        timers.double = null;
        send('double_click');
      }, DOUBLE_REPORT_MS);
    }
  });
  win.addEventListener('pointercancel', () => {
    if (!press) return;
    app.classList.remove('pressed');
    if (dragging) endDrag();
    else {
      press = null;
      send('drag_end');
    }
  });
  app.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    send('context_menu');
  });
  app.addEventListener('pointermove', (e) => {
    if (press || e.buttons !== 0) return;
    const rect = app.getBoundingClientRect();
    if (e.clientY - rect.top < AIR * s.scale) return;
    cancel('petting');
    timers.petting = setTimeout(endPetting, PETTING_END_MS);
    if (petting.feed(e.clientX - rect.left, performance.now())) send('petting_start');
  });

  // 10. Files dropped on the pet.
  if (deps.onDragDrop) {
    await deps.onDragDrop((event) => {
      if (event.type === 'enter' || event.type === 'over') {
        if (s.override !== 'curious') setOverride('curious');
      } else if (event.type === 'leave') {
        setOverride(null);
      } else if (event.type === 'drop') {
        setOverride(null);
        if (!Array.isArray(event.paths) || event.paths.length === 0) return;
        bridge.dropFiles(event.paths).catch((err) => {
          console.warn('drop_files', err);
          setOverride('confused', REFUSED_DROP_MS);
        });
      }
    });
  }

  return {
    state: s,
    get rig() {
      return rig;
    },
    setOverride,
  };
}
