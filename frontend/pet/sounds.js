// The pet's five reaction sounds, synthesised with Web Audio: no audio file
// ships with the program. Whether a sound may be heard at all is the native
// side's decision; this module plays what it is given, drops a sound that
// could only start late, and releases the audio device 2 s after the last
// sound.

const START_AHEAD_S = 0.02;
const PEAK = 0.3;
const LATE_MS = 1000;
const RELEASE_AFTER_S = 2;
const NOISE_S = 0.3;

let context = null;
let suspendTimer = null;
let startPending = false;
const noiseBuffers = new WeakMap();

function audioContext() {
  if (context) return context;
  const Ctor = globalThis.AudioContext ?? globalThis.webkitAudioContext;
  if (!Ctor) return null;
  try {
    context = new Ctor({ latencyHint: 'interactive' });
  } catch (e) {
    console.warn('audio non disponibile', e);
    context = null;
  }
  return context;
}

function scheduleSuspend(ctx, endTime) {
  clearTimeout(suspendTimer);
  const waitMs = (Math.max(0, endTime - ctx.currentTime) + RELEASE_AFTER_S) * 1000;
  suspendTimer = setTimeout(() => {
    suspendTimer = null;
    if (ctx.state === 'running') ctx.suspend().catch(() => {});
  }, waitMs);
}

function envelope(ctx, start, duration, peak, attack) {
  const gain = ctx.createGain();
  const end = start + duration;
  gain.gain.setValueAtTime(0.0001, start);
  gain.gain.linearRampToValueAtTime(Math.max(peak, 0.0002), start + attack);
  gain.gain.exponentialRampToValueAtTime(0.0001, end);
  return gain;
}

function tone(ctx, { f, to, start, duration, peak, wave = 'sine', lowpass }) {
  const end = start + duration;
  const osc = ctx.createOscillator();
  osc.type = wave;
  osc.frequency.setValueAtTime(f, start);
  if (to) osc.frequency.exponentialRampToValueAtTime(to, end);
  const gain = envelope(ctx, start, duration, peak, Math.min(0.012, duration / 4));
  let node = osc;
  if (lowpass) {
    const filter = ctx.createBiquadFilter();
    filter.type = 'lowpass';
    filter.frequency.value = lowpass;
    filter.Q.value = 0;
    node.connect(filter);
    node = filter;
  }
  node.connect(gain).connect(ctx.destination);
  osc.start(start);
  osc.stop(end + 0.01);
  return end;
}

function noiseBuffer(ctx) {
  let buffer = noiseBuffers.get(ctx);
  if (buffer) return buffer;
  const length = Math.ceil(ctx.sampleRate * NOISE_S);
  buffer = ctx.createBuffer(1, length, ctx.sampleRate);
  const data = buffer.getChannelData(0);
  for (let i = 0; i < length; i += 1) data[i] = Math.random() * 2 - 1;
  noiseBuffers.set(ctx, buffer);
  return buffer;
}

function noise(ctx, { f, start, duration, peak }) {
  const end = start + duration;
  const source = ctx.createBufferSource();
  source.buffer = noiseBuffer(ctx);
  const filter = ctx.createBiquadFilter();
  filter.type = 'bandpass';
  filter.Q.value = 0.8;
  filter.frequency.setValueAtTime(f, start);
  filter.frequency.exponentialRampToValueAtTime(0.6 * f, end);
  const gain = envelope(ctx, start, duration, peak, 0.35 * duration);
  source.connect(filter).connect(gain).connect(ctx.destination);
  source.start(start);
  source.stop(end + 0.01);
  return end;
}

const VOICES = {
  done: (ctx, t0, P) => Math.max(
    tone(ctx, { f: 784, start: t0, duration: 0.13, peak: 0.8 * P }),
    tone(ctx, { f: 1047, start: t0 + 0.09, duration: 0.2, peak: P }),
  ),
  error: (ctx, t0, P) => tone(ctx, { f: 233, to: 196, start: t0, duration: 0.26, peak: 0.9 * P, wave: 'triangle',
    lowpass: 900 }),
  reminder: (ctx, t0, P) => Math.max(
    tone(ctx, { f: 1047, start: t0, duration: 0.1, peak: 0.7 * P }),
    tone(ctx, { f: 784, start: t0 + 0.09, duration: 0.1, peak: 0.6 * P }),
    tone(ctx, { f: 1047, start: t0 + 0.18, duration: 0.11, peak: 0.7 * P }),
  ),
  ask: (ctx, t0, P) => Math.max(
    tone(ctx, { f: 659, start: t0, duration: 0.09, peak: 0.75 * P }),
    tone(ctx, { f: 831, to: 932, start: t0 + 0.11, duration: 0.14, peak: 0.8 * P }),
  ),
  petted: (ctx, t0, P) => noise(ctx, { f: 1100, start: t0, duration: 0.28, peak: 0.35 * P }),
};

/** Plays one of the five sounds at a volume from 0 to 1; returns at once. */
export function playSound(name, volume) {
  const level = Math.min(1, Math.max(0, typeof volume === 'number' && Number.isFinite(volume) ? volume : 0));
  if (level === 0) return;
  const ctx = audioContext();
  if (!ctx) return;
  clearTimeout(suspendTimer);
  suspendTimer = null;
  const asked = performance.now();
  startPending = true;
  ctx.resume().then(() => {
    startPending = false;
    if (performance.now() - asked > LATE_MS) {
      scheduleSuspend(ctx, ctx.currentTime);
      return;
    }
    let end = ctx.currentTime;
    try {
      const voice = Object.prototype.hasOwnProperty.call(VOICES, name) ? VOICES[name] : null;
      if (voice) end = voice(ctx, ctx.currentTime + START_AHEAD_S, PEAK * level);
    } catch (e) {
      console.warn('suono non riprodotto', e);
    }
    scheduleSuspend(ctx, end);
  }, (e) => {
    startPending = false;
    console.warn('audio non disponibile', e);
  });
}

/** On every user gesture: lets a sound still waiting for the audio device go ahead. */
export function unlockAudio() {
  if (!context || !startPending) return;
  startPending = false;
  const ctx = context;
  ctx.resume().then(() => scheduleSuspend(ctx, ctx.currentTime), () => {});
}
