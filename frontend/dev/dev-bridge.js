// Stand-in for the native side when a page is opened in a plain browser
// during development (built only with NORVIK_DEV_BRIDGE). Commands answer
// from sample data after a short delay; events go on the page's local bus.

const params = new URLSearchParams(window.location.search);
const scenario = params.get('scenario') ?? '';
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const handlers = {
  get_ui_language: () => (params.get('lang') ?? navigator.language ?? 'it').slice(0, 2) === 'it' ? 'it' : 'en',
  pdf_can_pick: () => scenario !== 'portable',
  bubble_hold: () => null,
  drop_files: () => null,
  wisp_input: () => null,
  get_pending_ask: () => null,
  get_pending_batch: () => null,
  cancel_batch: () => null,
  list_reminders: () => ({ upcoming: [], recent: [], db_available: true }),
  list_notes: () => [],
  list_operations: () => [],
  list_amounts: () => [],
};

export async function callCommand(name, args) {
  const handler = handlers[name];
  if (!handler) throw `Comando non disponibile nel browser: ${name}`;
  await delay(60);
  return handler(args);
}
