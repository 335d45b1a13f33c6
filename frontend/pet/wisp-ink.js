// Each picture of the rig in a frame that holds only its ink. A skin's
// pictures are drawn on the whole square of the skin, and the engine
// composites every frame a layer for each bone that moves, as large as the
// bone and what it draws: where OpenGL runs in software (no graphics card), a
// dozen layers the size of the whole square cost a walking pet about half a
// core, while the ink of most parts (a leg, an ear) is a small corner of it.
// So each picture stands in a frame cut to its ink (with a margin for the
// smoothing of its edges at any size), a layer of its own, and the bones
// draw nothing themselves: every layer is as small as what it shows. The
// picture is drawn as before, and the bones keep their square.

// The margin in device pixels around the ink, for the smoothing of an edge.
const EDGE = 2;
// The pet's smallest size, as a share of the skin's own pixels: the margin
// is measured at it, where a skin pixel is smallest.
const SMALLEST = 0.3;

/** A frame for `img`, a picture of the whole `size` square: it shows all of it until fitted. */
export function framed(img, size) {
  const frame = document.createElement('div');
  frame.className = 'wisp-ink';
  Object.assign(frame.style, {
    position: 'absolute', left: '0', top: '0', width: `${size}px`, height: `${size}px`,
    overflow: 'hidden', pointerEvents: 'none', willChange: 'transform',
  });
  Object.assign(img.style, { position: 'absolute', left: '0', top: '0', width: `${size}px`, height: `${size}px` });
  frame.append(img);
  return frame;
}

/**
 * The box [left, top, right, bottom] of the ink of a decoded picture drawn on
 * the `size` square, with its margin; the whole square when it cannot be
 * read, [0, 0, 0, 0] when the picture has no ink.
 */
export function inkBox(img, size) {
  const whole = [0, 0, size, size];
  const canvas = document.createElement('canvas');
  canvas.width = size;
  canvas.height = size;
  const g = canvas.getContext('2d', { willReadFrequently: true });
  if (!g) return whole;
  let alpha;
  try {
    g.drawImage(img, 0, 0, size, size);
    alpha = g.getImageData(0, 0, size, size).data;
  } catch {
    return whole;
  }
  let left = size;
  let top = size;
  let right = -1;
  let bottom = -1;
  for (let y = 0; y < size; y += 1) {
    for (let x = 0; x < size; x += 1) {
      if (alpha[(y * size + x) * 4 + 3] === 0) continue;
      left = Math.min(left, x);
      right = Math.max(right, x);
      top = Math.min(top, y);
      bottom = Math.max(bottom, y);
    }
  }
  if (right < 0) return [0, 0, 0, 0];
  const margin = Math.ceil(EDGE / SMALLEST);
  return [Math.max(0, left - margin), Math.max(0, top - margin),
    Math.min(size, right + 1 + margin), Math.min(size, bottom + 1 + margin)];
}

/** Cuts the frame of `img` to `box`; the picture stays where it was. */
export function fitFrame(img, box) {
  const [left, top, right, bottom] = box;
  Object.assign(img.parentElement.style, {
    left: `${left}px`, top: `${top}px`, width: `${right - left}px`, height: `${bottom - top}px`,
  });
  Object.assign(img.style, { left: `${-left}px`, top: `${-top}px` });
}
