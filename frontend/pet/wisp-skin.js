// The pet's skin as the page reads it: `buildSkin` checks the manifest that
// `load_skin` delivers with the SVG texts, rule by rule, and turns it into
// the record the rig plays. One fault rejects the whole skin; there is no
// built-in picture to fall back on. The SVG texts become picture addresses
// only, so nothing in a skin is ever parsed as markup of the page.

const PREFIX = 'Skin non valida: ';

class SkinError extends Error {}

function fail(detail) {
  throw new SkinError(PREFIX + detail);
}

const IDENT = /^[a-z0-9_]{1,40}$/;
// The native side lists a drawing by the same rule.
const FILE = /^[A-Za-z0-9_-]{1,60}\.svg$/i;
const STYLE = /^[A-Za-z0-9().,\s%+-]{0,200}$/;
const MONTH_DAY = /^(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])$/;
const KEYFRAME_KEYS = new Set(['offset', 'opacity', 'transform', 'easing']);
const MAX_KEYFRAMES = 64;

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const has = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
// Records keyed by the skin's own names: "constructor" is a valid bone or
// outfit name and must never find what every object inherits.
const record = () => Object.create(null);

function number(v, label) {
  if (!isNumber(v)) fail(`${label} deve essere un numero`);
  return v;
}

function optionalNumber(o, key, label, fallback) {
  return o[key] === undefined ? fallback : number(o[key], label);
}

function ident(v, label) {
  if (typeof v !== 'string' || !IDENT.test(v)) fail(`${label} non è un identificatore valido`);
  return v;
}

/** An SVG text as a picture address; the text never reaches the page as markup. */
export function svgAddress(text) {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(text)}`;
}

function checker(loaded) {
  const files = isObject(loaded?.files) ? loaded.files : {};
  const bones = new Map();
  const used = [];
  return {
    bones,
    used,
    bone(v, label) {
      ident(v, label);
      if (!bones.has(v)) fail(`osso sconosciuto: ${v}`);
      return v;
    },
    file(v) {
      if (typeof v !== 'string' || !FILE.test(v)) fail(`nome file non valido: ${v}`);
      if (!has(files, v) || typeof files[v] !== 'string') fail(`file mancante: ${v}`);
      if (!used.includes(v)) used.push(v);
      return v;
    },
    text(name) {
      return files[name];
    },
  };
}

function readBones(list, c) {
  for (const b of list) {
    if (!isObject(b)) fail('osso non valido');
    const id = ident(b.id, 'osso');
    if (b.parent !== null) ident(b.parent, `parent di ${id}`);
    if (c.bones.has(id)) fail(`osso duplicato: ${id}`);
    if (b.parent !== null && !c.bones.has(b.parent)) fail(`il genitore di ${id} deve venire prima`);
    if (b.parent === null && c.bones.size > 0) fail('una sola radice, in testa');
    if (!Array.isArray(b.pivot) || b.pivot.length !== 2) fail(`pivot di ${id}`);
    const pivot = [number(b.pivot[0], 'pivot'), number(b.pivot[1], 'pivot')];
    const z = optionalNumber(b, 'z', 'z', 0);
    c.bones.set(id, { id, parent: b.parent, pivot, z });
  }
  if (c.bones.size === 0) fail('nessun osso');
  return [...c.bones.values()];
}

function readParts(list, c) {
  return list.map((p) => {
    if (!isObject(p)) fail('parte non valida');
    const id = ident(p.id, 'parte');
    const file = c.file(p.file);
    const bone = c.bone(p.bone, `osso della parte ${id}`);
    const z = optionalNumber(p, 'z', 'z', 0);
    const part = { id, file, bone, z };
    if (p.group !== undefined) part.group = ident(p.group, 'group');
    if (p.default === true) part.default = true;
    return part;
  });
}

function readKeyframe(k, where) {
  if (!isObject(k)) fail(`keyframe non valido in ${where}`);
  for (const key of Object.keys(k)) {
    const bad = !KEYFRAME_KEYS.has(key)
      || ((key === 'transform' || key === 'easing') && (typeof k[key] !== 'string' || !STYLE.test(k[key])));
    if (bad) fail(`proprietà non ammessa "${key}" in ${where}`);
  }
  const frame = {};
  if (k.offset !== undefined) {
    number(k.offset, `offset in ${where}`);
    if (k.offset < 0 || k.offset > 1) fail(`offset fuori da 0..1 in ${where}`);
    frame.offset = k.offset;
  }
  if (k.opacity !== undefined) frame.opacity = number(k.opacity, `opacity in ${where}`);
  if (k.transform !== undefined) frame.transform = k.transform;
  if (k.easing !== undefined) frame.easing = k.easing;
  return frame;
}

function readTrack(value, where) {
  let frames;
  let options = {};
  if (Array.isArray(value)) frames = value;
  else if (isObject(value)) {
    frames = value.frames;
    options = value;
    if (!Array.isArray(frames)) fail(`traccia non valida in ${where}`);
  } else fail(`traccia non valida in ${where}`);
  if (frames.length === 0) fail(`traccia senza keyframe in ${where}`);
  if (frames.length > MAX_KEYFRAMES) fail(`troppi keyframe in ${where}`);
  const checked = frames.map((k) => readKeyframe(k, where));
  const track = { frames: checked, still: checked.every((k) => k.transform === checked[0].transform
    && k.opacity === checked[0].opacity) };
  if (options.duration !== undefined) track.duration = Math.max(16, number(options.duration, `duration in ${where}`));
  if (options.iterationStart !== undefined) {
    track.iterationStart = number(options.iterationStart, `iterationStart in ${where}`);
  }
  return track;
}

function readAnimation(name, a, c, partIds) {
  ident(name, 'animazione');
  if (!isObject(a)) fail(`animazione ${name}`);
  const bones = record();
  if (a.bones !== undefined) {
    if (!isObject(a.bones)) fail(`ossa dell'animazione ${name}`);
    for (const bone of Object.keys(a.bones).sort()) {
      c.bone(bone, name);
      bones[bone] = readTrack(a.bones[bone], `${name}.${bone}`);
    }
  }
  const show = [];
  if (Array.isArray(a.show)) {
    for (const id of a.show) {
      ident(id, `show di ${name}`);
      if (!partIds.has(id)) fail(`parte sconosciuta in ${name}: ${id}`);
      show.push(id);
    }
  }
  if (a.loop !== undefined && typeof a.loop !== 'boolean') fail(`loop di ${name} deve essere true/false`);
  let iterations = Infinity;
  if (a.loop !== true && (a.loop !== undefined || a.iterations !== undefined)) {
    iterations = a.iterations === undefined ? 1 : clamp(number(a.iterations, 'iterations'), 1, 100);
  } else if (a.iterations !== undefined) number(a.iterations, 'iterations');
  let speed = null;
  if (a.speed_px_s !== undefined) {
    speed = number(a.speed_px_s, `speed_px_s di ${name}`);
    if (speed < 5 || speed > 1000) fail(`speed_px_s di ${name} fuori misura (5-1000): ${speed}`);
  }
  const duration = Math.max(16, optionalNumber(a, 'duration', `duration di ${name}`, 1000));
  const blendMs = clamp(optionalNumber(a, 'blend_ms', `blend_ms di ${name}`, 220), 0, 2000);
  return {
    duration,
    iterations,
    loop: iterations === Infinity,
    hideOutfit: a.hide_outfit === true,
    blendMs,
    blink: a.blink === true,
    show,
    bones,
    speed,
  };
}

function readAccessory(item, c, label) {
  if (!isObject(item)) fail(label);
  const file = c.file(item.file);
  const bone = c.bone(item.bone, label);
  return { file, bone, z: optionalNumber(item, 'z', 'z', 0) };
}

function readOutfits(value, c) {
  const outfits = record();
  if (!isObject(value)) return outfits;
  for (const cat of Object.keys(value)) {
    ident(cat, 'outfit');
    if (!Array.isArray(value[cat])) fail(`outfit ${cat}`);
    outfits[cat] = value[cat].map((item) => readAccessory(item, c, `accessorio di ${cat}`));
  }
  return outfits;
}

function readSeasons(value, c) {
  const seasons = record();
  if (value === undefined) return seasons;
  if (!isObject(value)) fail('"seasonal" deve essere un oggetto');
  for (const name of Object.keys(value).sort()) {
    ident(name, 'stagione');
    const s = value[name];
    const dayOk = (d) => typeof d === 'string' && MONTH_DAY.test(d);
    if (!isObject(s) || !dayOk(s.from) || !dayOk(s.to)) fail(`stagione ${name}: from e to come "MM-GG"`);
    if (!Array.isArray(s.items)) fail(`stagione ${name}: items mancante`);
    seasons[name] = {
      from: s.from,
      to: s.to,
      items: s.items.map((item) => readAccessory(item, c, `accessorio della stagione ${name}`)),
    };
  }
  return seasons;
}

function readBlink(value, partIds) {
  if (!isObject(value)) return null;
  const from = ident(value.from, 'blink.from');
  const to = ident(value.to, 'blink.to');
  return partIds.has(from) && partIds.has(to) ? { from, to } : null;
}

function readPoof(value, c) {
  if (!isObject(value)) return null;
  const list = Array.isArray(value.bones) ? value.bones.slice(0, 8) : [value.bone];
  const bones = list.map((b) => c.bone(b, 'poof'));
  return { bones, duration: optionalNumber(value, 'duration', 'poof.duration', 500) };
}

function ranged(m, key, fallback, lo, hi) {
  if (m[key] === undefined) return fallback;
  const v = number(m[key], key);
  if (v < lo || v > hi) fail(`${key} fuori misura (${lo}-${hi}): ${v}`);
  return v;
}

/**
 * Checks a `LoadedSkin` {manifest, files} and builds the rig's `Skin`; throws
 * an Error "Skin non valida: …" naming the first fault.
 */
export function buildSkin(loaded) {
  const m = loaded?.manifest;
  if (!isObject(m)) fail('manifest assente');
  if (!Array.isArray(m.bones)) fail('"bones" mancante');
  if (!Array.isArray(m.parts)) fail('"parts" mancante');
  if (!isObject(m.animations)) fail('"animations" mancante');
  const c = checker(loaded);
  const bones = readBones(m.bones, c);
  const parts = readParts(m.parts, c);
  const partIds = new Set(parts.map((p) => p.id));
  const animations = record();
  for (const name of Object.keys(m.animations).sort()) {
    animations[name] = readAnimation(name, m.animations[name], c, partIds);
  }
  if (!animations.idle) fail('manca l\'animazione "idle"');
  const outfits = readOutfits(m.outfits, c);
  const seasonal = readSeasons(m.seasonal, c);
  const blink = readBlink(m.blink, partIds);
  const poof = readPoof(m.poof, c);
  const urls = record();
  for (const file of c.used) urls[file] = svgAddress(c.text(file));
  const size = ranged(m, 'size', 160, 16, 512);
  const walkSpeed = ranged(m, 'walk_speed_px_s', 70, 5, 1000);
  if (animations.walk && animations.walk.speed === null) animations.walk.speed = walkSpeed;
  return { size, walkSpeed, bones, parts, animations, outfits, seasonal, blink, poof, urls };
}

/** Whether "MM-DD" lies in a season's inclusive range, which may wrap over the new year. */
export function inSeason(season, monthDay) {
  return season.from <= season.to
    ? monthDay >= season.from && monthDay <= season.to
    : monthDay >= season.from || monthDay <= season.to;
}
