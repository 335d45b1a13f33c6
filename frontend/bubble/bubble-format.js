// File names in the bubble break after their underscores and never inside
// their date. Only characters are inserted: the text stays text.

const NB_HYPHEN = '\u2011';
const ZW_SPACE = '\u200b';
const FILE_RUN = /[^\s«»“”"']+\.(?:pdf|docx|txt|md|png|jpg|jpeg|heic|tif|tiff|bmp)(?![\p{L}\p{N}_])/giu;
const DATE = /(\d{4})-(\d{2})-(\d{2})/g;

export function formatFileNames(text) {
  return String(text).replace(FILE_RUN, (run) =>
    run.replace(DATE, `$1${NB_HYPHEN}$2${NB_HYPHEN}$3`).replaceAll('_', `_${ZW_SPACE}`));
}
