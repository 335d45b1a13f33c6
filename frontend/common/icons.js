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
  mark: '<svg class="ico" width="20" height="20" viewBox="0 0 20 20" fill="none" stroke="currentColor" ' +
    'stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">' +
    '<path d="M10 2c-4 3-6 6-6 9a6 6 0 0 0 12 0c0-3-2-6-6-9z"/><path d="M8 12h.01M12 12h.01"/></svg>',
};
