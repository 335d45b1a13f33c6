// The two gesture detectors of the pet page, pure and timed by the caller:
// stroking back and forth over the pet, and clicks that make a double click
// or, at the fourth in a row, a tease.

const STEP = 3;
const SWING = 8;
const WINDOW_MS = 1500;
const REVERSALS = 3;
const DOUBLE_MS = 400;
const TEASE_CLICKS = 4;

/** Recognises petting: three wide enough reversals of the pointer within 1.5 s. */
export class PettingDetector {
  constructor() {
    this.reset();
  }

  /** Tells whether it had been petting. */
  reset() {
    const was = Boolean(this.petting);
    this.petting = false;
    this.started = false;
    this.direction = 0;
    this.anchor = null;
    this.extreme = null;
    this.reversals = [];
    return was;
  }

  /** A position in page pixels at time `t` (ms); true exactly when petting starts. */
  feed(x, t) {
    if (this.anchor === null) {
      this.anchor = x;
      this.extreme = x;
      return false;
    }
    if (this.direction === 0) {
      if (Math.abs(x - this.anchor) >= STEP) {
        this.direction = Math.sign(x - this.anchor);
        this.extreme = x;
      }
      return false;
    }
    const further = (x - this.extreme) * this.direction;
    if (further > 0) {
      this.extreme = x;
      return false;
    }
    if (-further < STEP) return false;
    if (Math.abs(this.extreme - this.anchor) >= SWING) this.reversals.push(t);
    this.reversals = this.reversals.filter((r) => t - r <= WINDOW_MS);
    this.anchor = this.extreme;
    this.extreme = x;
    this.direction = -this.direction;
    if (!this.petting && this.reversals.length >= REVERSALS) {
      this.petting = true;
      if (!this.started) {
        this.started = true;
        return true;
      }
    }
    return false;
  }
}

/** Counts clicks: "double" for two within 400 ms, "tease" for four within 1.5 s. */
export class ClickCounter {
  constructor() {
    this.clear();
  }

  clear() {
    this.times = [];
    this.pending = null;
  }

  click(t) {
    this.times = this.times.filter((c) => t - c <= WINDOW_MS);
    this.times.push(t);
    if (this.times.length >= TEASE_CLICKS) {
      this.clear();
      return 'tease';
    }
    if (this.pending !== null && t - this.pending <= DOUBLE_MS) {
      this.pending = null;
      return 'double';
    }
    this.pending = t;
    return null;
  }
}
