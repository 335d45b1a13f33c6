// Inline SVG icons: constant markup of the program, never mixed with text
// from outside.

/**
 * An icon as an element, from the constant markup above. The only place where
 * markup is parsed: text from the native side never reaches it.
 */
export function iconElement(markup) {
  const template = document.createElement('template');
  template.innerHTML = markup.trim();
  return template.content.firstElementChild;
}

/** The markup of an inline icon on a 24 × 24 view box. */
export function svgIcon(body, size = 20, extra = '') {
  return `<svg class="ico" width="${size}" height="${size}" viewBox="0 0 24 24" fill="none" ` +
    `stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" ` +
    `aria-hidden="true" focusable="false"${extra ? ` ${extra}` : ''}>${body}</svg>`;
}

export const categoryIcons = {
  lavoro: svgIcon('<rect x="3" y="7" width="18" height="13" rx="2"/><path d="M9 7V5h6v2"/><path d="M3 12h18"/>'),
  viaggio: svgIcon('<rect x="5" y="6" width="14" height="14" rx="2"/><path d="M9 6V3h6v3"/><path d="M9 20v1M15 20v1"/>'),
  scuola: svgIcon('<path d="M3 5h6a3 3 0 0 1 3 3v12a2 2 0 0 0-2-2H3z"/><path d="M21 5h-6a3 3 0 0 0-3 3v12a2 2 0 0 1 2-2h7z"/>'),
  fatture: svgIcon('<path d="M6 3h12v18l-3-2-3 2-3-2-3 2z"/><path d="M9 8h6M9 12h6M9 16h3"/>'),
  personale: svgIcon('<circle cx="12" cy="8" r="4"/><path d="M4 21a8 8 0 0 1 16 0"/>'),
  altro: svgIcon('<path d="M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>'),
};

/**
 * The icon of a category key. A key that is no category (a damaged archive
 * can hold "constructor" or "__proto__") gets the icon of "altro", never a
 * property every object inherits.
 */
export function categoryIcon(key) {
  return Object.hasOwn(categoryIcons, key) ? categoryIcons[key] : categoryIcons.altro;
}

export const uiIcons = {
  folder: svgIcon('<path d="M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>', 16),
  file: svgIcon('<path d="M6 3h8l4 4v14H6z"/><path d="M14 3v4h4"/>', 16),
  arrow: svgIcon('<path d="M5 12h14M13 6l6 6-6 6"/>', 16),
  chevron: svgIcon('<path d="M9 6l6 6-6 6"/>', 16, 'data-chevron=""'),
  close: svgIcon('<path d="M6 6l12 12M18 6L6 18"/>', 18),
  warn: svgIcon('<path d="M12 3l10 18H2z"/><path d="M12 10v4M12 17v.5"/>', 16),
  clock: svgIcon('<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 2"/>', 14),
  check: svgIcon('<path d="M5 12l5 5 9-10"/>', 16),
  skip: svgIcon('<circle cx="12" cy="12" r="9"/><path d="M8 12h8"/>', 16),
  bigCheck: svgIcon('<circle cx="12" cy="12" r="10"/><path d="M7 12l3.5 3.5L17 9"/>', 44),
  bigWarn: svgIcon('<path d="M12 2l10.5 19h-21z"/><path d="M12 9v5M12 17.5v.5"/>', 44),
  // The squirrel of the launcher's small icon (icons/norvik-small.svg), drawn
  // for 16 to 32 px: the pages' headers carry the same squirrel as the pet.
  mark: '<svg class="ico" width="24" height="24" viewBox="0 0 64 64" aria-hidden="true" focusable="false">'
    + '<defs><linearGradient id="norvik-mark-tail" x1="0" y1="0" x2="1" y2="1">'
    + '<stop offset="0" stop-color="#f2733a"/><stop offset="1" stop-color="#c8431f"/></linearGradient>'
    + '<radialGradient id="norvik-mark-fur" cx=".45" cy=".35" r=".75">'
    + '<stop offset="0" stop-color="#f6854a"/><stop offset="1" stop-color="#cf4a22"/></radialGradient>'
    + '</defs><g transform="translate(2 3) scale(.92)">'
    + '<path d="M30 59 C15 60 4 50 4 35 C4 19 13 7 26 6 C36 5 41 13 37 20 C34 25 26 24 26 19 C19 22 16 30 18 39 C20 47 26 51 34 51 Z" fill="url(#norvik-mark-tail)" stroke="#8e2c14" stroke-width="3.2" stroke-linejoin="round"/>'
    + '<path d="M24 58 C19 50 21 38 30 33 C36 29 45 28 49 33 C54 38 53 51 48 58 C42 61 30 61 24 58 Z" fill="url(#norvik-mark-fur)" stroke="#8e2c14" stroke-width="3.2" stroke-linejoin="round"/>'
    + '<path d="M32 57 C29 50 31 42 38 38 C43 36 47 39 47 44 C47 50 45 55 42 58 C38 59 34 59 32 57 Z" fill="#fff1e0"/>'
    + '<path d="M39 16 C38 10 40 4 44 1.5 C46.5 6 46.5 11 44.5 16 Z" fill="#e05f2c" stroke="#8e2c14" stroke-width="2.6" stroke-linejoin="round"/>'
    + '<path d="M44 1.5 C44.2 -0.5 45.5 -1 46.5 -1.5 C46.3 1 46 3 45 4.5 Z" fill="#8e2c14"/>'
    + '<path d="M33 24 C32 15 38 10 47 10 C56 10 61 16 61 23 C61 30 56 35 48 35 C40 35 34 31 33 24 Z" fill="url(#norvik-mark-fur)" stroke="#8e2c14" stroke-width="3.2" stroke-linejoin="round"/>'
    + '<path d="M49 29 C51 34 59 34 61 27 C61.3 25 61 24 60.5 23.5 C57 27 52 27 49 29 Z" fill="#fff1e0"/>'
    + '<ellipse cx="60.3" cy="23.6" rx="1.9" ry="1.5" fill="#4a1f10"/>'
    + '<ellipse cx="51" cy="20" rx="3.2" ry="3.9" fill="#2b130a"/>'
    + '<circle cx="52.3" cy="18.6" r="1.3" fill="#fff"/></g>'
    + '</svg>',
};
