// The speech bubble's box and its behaviour: messages typed in, moods,
// progress, the fade, streamed chat answers, the paced reading scroll and
// the hold on hover. The page wires it to the events; tests drive it alone.
import { el } from '../common/dom.js';
import { iconElement } from '../common/icons.js';
import { reusedAnimations } from '../common/reused-animations.js';
import { withLineBreaks } from './bubble-format.js';

const RELEASE_HIDE_MS = 2500;
const TYPE_TOTAL_MS = 900;
const TYPE_MIN_MS = 7;
const TYPE_MAX_MS = 28;
const FADE_MS = 210;
const FILL_MOVE_MS = 350;
const SLIDE_MS = 1100;
const DEFAULT_LINE_PX = 17;

const ERROR_ICON = '<svg class="mood-icon error-icon" width="20" height="20" viewBox="0 0 20 20" aria-hidden="true">'
  + '<circle cx="10" cy="10" r="8.5" fill="currentColor"/><path d="M10 5.6v5.6" stroke="#fff" stroke-width="2"'
  + ' stroke-linecap="round"/><circle cx="10" cy="14.2" r="1.2" fill="#fff"/></svg>';
const SUCCESS_ICON = '<svg class="mood-icon success-icon" width="20" height="20" viewBox="0 0 20 20"'
  + ' aria-hidden="true"><circle cx="10" cy="10" r="8.5" fill="currentColor"/><path d="M6.2 10.4l2.5 2.5 5-5.2"'
  + ' fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/></svg>';

const reducedMotion = () => window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
const finite = (v) => typeof v === 'number' && Number.isFinite(v);

/**
 * Builds the bubble inside `root`. `io`: { hold(bool), clickThrough(ignore) or null outside the shell }.
 * Returns { say, hide, delta, done, state }.
 */
export function startBubble(root, io) {
  const spoken = el('div', { class: 'sr-only' });
  const shownSpan = el('span', { class: 'shown' });
  const restSpan = el('span', { class: 'rest' });
  const text = el('div', { class: 'text', 'aria-hidden': true }, shownSpan, restSpan);
  const fill = el('div', { class: 'fill' });
  const percent = el('span', { class: 'percent', 'aria-hidden': true });
  const progress = el('div', { class: 'progress', role: 'progressbar', 'aria-valuemin': '0', 'aria-valuemax': '100' },
    el('div', { class: 'track' }, fill), percent);
  const box = el('div', { class: 'bubble', role: 'status', 'aria-live': 'polite', 'data-mood': 'info' }, spoken,
    el('div', { class: 'row' }, iconElement(ERROR_ICON), iconElement(SUCCESS_ICON), text), progress);
  root.append(box);

  const s = {
    visible: false, text: '', mood: 'info', turn: null, streamText: '', scrollable: false, held: false,
    hideTimer: null, fadeTimer: null, readTimer: null, typeFrame: null, streamFrame: null, shownProgress: 0,
  };
  const animations = reusedAnimations();

  const flush = () => void box.offsetWidth;
  const cancelHide = () => {
    clearTimeout(s.hideTimer);
    s.hideTimer = null;
  };
  const cancelFade = () => {
    clearTimeout(s.fadeTimer);
    s.fadeTimer = null;
  };
  const cancelRead = () => {
    clearTimeout(s.readTimer);
    s.readTimer = null;
  };
  const stopTyping = () => {
    if (s.typeFrame !== null) cancelAnimationFrame(s.typeFrame);
    s.typeFrame = null;
  };
  const startHide = (ms) => {
    cancelHide();
    s.hideTimer = setTimeout(() => {
      s.hideTimer = null;
      hide();
    }, Math.max(0, ms));
  };
  const overflows = () => text.scrollHeight - text.clientHeight > 1;
  const glide = () => (reducedMotion() ? 'auto' : 'smooth');

  function setScrollable(on) {
    if (on === s.scrollable) return;
    s.scrollable = on;
    box.classList.toggle('scrollable', on);
    if (!on) s.held = false;
    io.clickThrough?.(!on);
  }

  function leaveChat() {
    cancelRead();
    s.turn = null;
    s.streamText = '';
    box.classList.remove('chat', 'scrolled');
    setScrollable(false);
  }

  function makeVisible(pop) {
    if (s.visible) {
      if (pop && !reducedMotion()) {
        box.classList.remove('pop');
        flush();
        box.classList.add('pop');
      }
      return;
    }
    s.visible = true;
    flush();
    box.classList.add('show');
  }

  // The bar is moved only by the page's own two animations, kept for its
  // life. A custom property set at every step, the fill's width read from it,
  // left the engine holding memory for each value it had seen: megabytes an
  // hour over a day of tidying.
  function setProgress(mood, value) {
    const indeterminate = mood === 'progress' && !finite(value);
    const wasShown = s.visible && s.mood === 'progress';
    progress.classList.toggle('indeterminate', indeterminate);
    if (!indeterminate) animations.stop(fill, 'slide');
    if (mood !== 'progress') return;
    if (!finite(value)) {
      percent.textContent = '';
      progress.removeAttribute('aria-valuenow');
      animations.stop(fill, 'move');
      if (!reducedMotion()) {
        animations.restart(fill, 'slide', [{ transform: 'translateX(-100%)' }, { transform: 'translateX(250%)' }],
          { duration: SLIDE_MS, easing: 'ease-in-out', iterations: Infinity });
      }
      return;
    }
    const p = Math.min(1, Math.max(0, value));
    percent.textContent = `${Math.round(p * 100)}%`;
    progress.setAttribute('aria-valuenow', String(Math.round(p * 100)));
    // A bar that comes into view starts where it stands; one on screen glides.
    const from = wasShown ? s.shownProgress : p;
    s.shownProgress = p;
    animations.restart(fill, 'move', [{ transform: `scaleX(${from})` }, { transform: `scaleX(${p})` }],
      { duration: reducedMotion() || from === p ? 0 : FILL_MOVE_MS, easing: 'ease-out', fill: 'forwards' });
  }

  function typewrite(value, animated) {
    stopTyping();
    s.text = value;
    const chars = Array.from(withLineBreaks(value));
    if (!animated || chars.length === 0 || reducedMotion()) {
      shownSpan.textContent = chars.join('');
      restSpan.textContent = '';
      return;
    }
    const pace = Math.min(TYPE_MAX_MS, Math.max(TYPE_MIN_MS, TYPE_TOTAL_MS / chars.length));
    const start = performance.now();
    const step = (now) => {
      const count = Math.min(chars.length, Math.floor((now - start) / pace) + 1);
      shownSpan.textContent = chars.slice(0, count).join('');
      restSpan.textContent = chars.slice(count).join('');
      s.typeFrame = count < chars.length ? requestAnimationFrame(step) : null;
    };
    shownSpan.textContent = '';
    restSpan.textContent = chars.join('');
    s.typeFrame = requestAnimationFrame(step);
  }

  function renderStream() {
    s.streamFrame = null;
    shownSpan.textContent = withLineBreaks(s.streamText);
    restSpan.textContent = '';
    s.text = s.streamText;
    if (overflows()) {
      box.classList.add('scrolled');
      text.scrollTo({ top: text.scrollHeight, behavior: glide() });
    } else {
      box.classList.remove('scrolled');
    }
  }

  function askRender() {
    if (s.streamFrame === null) s.streamFrame = requestAnimationFrame(renderStream);
  }

  function pacedScroll(total) {
    cancelRead();
    const overflow = text.scrollHeight - text.clientHeight;
    if (overflow <= 1) return;
    const line = parseFloat(getComputedStyle(text).lineHeight) || DEFAULT_LINE_PX;
    const stepPx = Math.max(line, text.clientHeight - line);
    const steps = Math.ceil(overflow / stepPx);
    const interval = total / (steps + 1);
    text.scrollTo({ top: 0, behavior: 'auto' });
    box.classList.remove('scrolled');
    let k = 0;
    const next = () => {
      k += 1;
      text.scrollTo({ top: Math.min(overflow, k * stepPx), behavior: glide() });
      box.classList.add('scrolled');
      s.readTimer = k < steps ? setTimeout(next, interval) : null;
    };
    s.readTimer = setTimeout(next, interval);
  }

  function say(p) {
    const message = String(p?.text ?? '');
    const mood = ['info', 'progress', 'error', 'success'].includes(p?.mood) ? p.mood : 'info';
    const ttl = p?.ttl_ms;
    cancelHide();
    cancelFade();
    if (s.turn !== null && s.streamText.trim() !== '' && message.trim() === s.streamText.trim()) {
      s.turn = null;
      spoken.textContent = message;
      makeVisible(false);
      if (finite(ttl)) {
        startHide(ttl);
        if (s.streamFrame !== null) cancelAnimationFrame(s.streamFrame);
        renderStream();
        pacedScroll(ttl);
        setScrollable(overflows());
      }
      return;
    }
    if (box.classList.contains('chat')) leaveChat();
    const wasVisible = s.visible;
    const repeat = wasVisible && message === s.text;
    const progressUpdate = wasVisible && mood === 'progress' && s.mood === 'progress';
    box.dataset.mood = mood;
    setProgress(mood, p?.progress);
    if (!repeat) {
      typewrite(message, !progressUpdate);
      spoken.textContent = message;
    }
    s.mood = mood;
    box.classList.remove('leaving');
    makeVisible(!repeat && !progressUpdate);
    if (finite(ttl)) startHide(ttl);
    if (!repeat && mood !== 'progress') readWhole(ttl);
  }

  // A message longer than the bubble's lines (the chat's help, a long fixed
  // answer) is read as a long streamed answer is: paged through its time on
  // screen and held under the pointer, never cut off after its fifth line.
  function readWhole(ttl) {
    if (!overflows()) return;
    box.classList.add('chat');
    if (finite(ttl)) pacedScroll(ttl);
    setScrollable(overflows());
  }

  function hide() {
    cancelHide();
    cancelRead();
    if (!s.visible) return;
    s.visible = false;
    box.classList.add('leaving');
    box.classList.remove('show', 'pop');
    cancelFade();
    s.fadeTimer = setTimeout(() => {
      s.fadeTimer = null;
      box.classList.remove('leaving');
      stopTyping();
      leaveChat();
      s.text = '';
      shownSpan.textContent = '';
      restSpan.textContent = '';
      spoken.textContent = '';
    }, FADE_MS);
  }

  function delta(p) {
    if (p?.id !== s.turn) {
      cancelHide();
      cancelRead();
      cancelFade();
      stopTyping();
      s.turn = p?.id;
      s.streamText = '';
      s.text = '';
      shownSpan.textContent = '';
      restSpan.textContent = '';
      box.dataset.mood = 'info';
      s.mood = 'info';
      setProgress('info', null);
      box.classList.remove('pop', 'scrolled', 'leaving');
      setScrollable(false);
      box.classList.add('chat');
      makeVisible(false);
    }
    s.streamText += String(p?.delta ?? '');
    askRender();
  }

  function done(p) {
    if (p?.id !== s.turn || s.turn === null || (p?.error ?? null) !== null) return;
    s.streamText = String(p?.text ?? '');
    askRender();
  }

  box.addEventListener('animationend', () => box.classList.remove('pop'));
  box.addEventListener('pointerenter', () => {
    if (!s.scrollable || !s.visible) return;
    s.held = true;
    cancelHide();
    cancelRead();
    io.hold(true);
  });
  box.addEventListener('pointerleave', () => {
    if (!s.held) return;
    s.held = false;
    io.hold(false);
    startHide(RELEASE_HIDE_MS);
  });
  text.addEventListener('wheel', cancelRead, { passive: true });
  text.addEventListener('scroll', () => {
    if (s.scrollable) box.classList.toggle('scrolled', text.scrollTop > 0);
  });

  return { say, hide, delta, done, state: s, box };
}
