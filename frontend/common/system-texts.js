// The few page texts that name an operating-system facility, in the wording
// of this build. The same words live in the native table (platform texts);
// a test keeps the two in step.
export const recycleBin = { it: 'Cestino', en: 'Trash' };
export const systemRequirement = { it: 'Linux con X11', en: 'Linux with X11' };
export const networkFolderExample = { it: '/mnt/server/cartella', en: '/mnt/server/folder' };
export const ocrLanguageInstall = {
  it: 'Su Linux si aggiunge installando il pacchetto tesseract-ocr-ita o tesseract-ocr-eng: vale dal PDF successivo, senza riavviare.',
  en: 'On Linux you add it by installing the package tesseract-ocr-ita or tesseract-ocr-eng: it works from the next PDF, without restarting.',
};
// The modifier key with the system's logo (Windows calls it Win).
export const logoKey = { it: 'Super', en: 'Super' };
export const shortcutKeysHint = {
  it: 'Clicca nel campo e premi i tasti insieme: Ctrl, Alt o Super e una lettera.',
  en: 'Click in the field and press the keys together: Ctrl, Alt or Super and a letter.',
};
