// File names in the bubble break after their underscores and never inside
// their date; paths break after their slashes, not inside a folder's name.
// Only characters are inserted: the text stays text.

const NB_HYPHEN = '\u2011';
const ZW_SPACE = '\u200b';
const WORD_JOINER = '\u2060';
const FILE_RUN = /[^\s«»“”"']+\.(?:pdf|docx|txt|md|png|jpg|jpeg|heic|tif|tiff|bmp)(?![\p{L}\p{N}_])/giu;
const DATE = /(\d{4})-(\d{2})-(\d{2})/g;
// A run without spaces that holds a slash.
const SLASHED_RUN = /[^\s/]*\/\S*/gu;
// What may come before a path's first slash: an opening quote or bracket,
// then "~", "…", "." or "..". A path starts so ("/", "~/", "…/") or has two
// slashes or more; "Fatture/2026" and a date such as "5/3" stay whole.
const PATH_LEAD = /^[«“"'(]?(?:~|…|\.{1,2})?$/u;
// A slash that something other than a slash follows.
const SLASH = /\/(?=[^/])/gu;

function breakPaths(text) {
  return text.replace(SLASHED_RUN, (run) => {
    const first = run.indexOf('/');
    const rooted = PATH_LEAD.test(run.slice(0, first));
    if (!rooted && first === run.lastIndexOf('/')) return run;
    // Never right after the root: a line would end with a lone "/". A hyphen
    // inside a folder's name ("Norvik-demo") holds its two halves together.
    return run.replaceAll('-', `-${WORD_JOINER}`)
      .replace(SLASH, (slash, at) => (rooted && at === first ? slash : `/${ZW_SPACE}`));
  });
}

export function withLineBreaks(text) {
  return breakPaths(String(text).replace(FILE_RUN, (run) =>
    run.replace(DATE, `$1${NB_HYPHEN}$2${NB_HYPHEN}$3`).replaceAll('_', `_${ZW_SPACE}`)));
}
