// Stand-in for the native side when a page is opened in a plain browser
// during development (built only with NORVIK_DEV_BRIDGE). Commands answer
// from sample data after a short delay; events go on the page's local bus.

const params = new URLSearchParams(window.location.search);
const scenario = params.get('scenario') ?? '';
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A sample settings view for the settings page.
const sampleValues = () => ({
  destination_root: null, destinations: { fatture: '{anno}/Fatture' }, move_files: false,
  watch: { enabled: false, folder: null, extensions: ['pdf'] },
  reminders: { from_time: '08:30', morning_brief: true },
  pet: { sleep_idle_minutes: 5, night_start: '23:00', night_end: '07:00', tricks: true, climb_windows: true,
    hide_edges: true, seasonal: true, size: 'normale', activity: 'normale' },
  dnd: false, personality: '', search: { roots: [], read_contents: false }, focus: { minutes: 25, break_minutes: 5 },
  sound: { enabled: false, volume: 0.5 }, ocr_enabled: true, allow_low_ram: false, pause: { enabled: false, minutes: 50 },
  shortcut: { enabled: true, keys: 'Ctrl+Alt+F' }, language: 'auto',
});
let settingsValues = sampleValues();
const settingsView = () => ({
  values: JSON.parse(JSON.stringify(settingsValues)), portable: scenario === 'portable', can_pick_folder: scenario !== 'portable',
  default_destination: '/home/utente/Scrivania', downloads_dir: '/home/utente/Scaricati', data_dir: '/home/utente/.local/share/com.quarnet.norvik',
  version: '0.1.0', db_available: true, default_personality: 'Sei Norvik, una zirla rossa adulta.',
  search_limits: { max_depth: 8, max_files: 20000, max_seconds: 15, max_results: 30, content_max_files: 40, content_max_mb: 20 },
  ocr: { available: true, languages: ['it', 'en'], missing: [] },
  autostart: { available: scenario !== 'portable', enabled: false, blocked: null },
  shortcut_error: null, system_language: 'it',
});
const sampleHardware = () => ({
  mem: { total_ram: 16 * 1024 ** 3, available_ram: 9 * 1024 ** 3, gpu: null }, gpu_off: false, portable: false,
  file_system: 'ext4', free_space: 120 * 1024 ** 3,
  models: [
    { id: 'ministral-3b', label: 'Ministral 3 3B', size: 2147023008, license: 'Apache-2.0', present: false, active: true,
      recommended: true, blocked: null, partial: 0, needed_space: 2356738208, last_error: null },
    { id: 'ministral-8b', label: 'Ministral 3 8B', size: 5198911904, license: 'Apache-2.0', present: false, active: false,
      recommended: false, blocked: null, partial: 0, needed_space: 5408627104, last_error: null },
  ],
  recommended: 'ministral-3b', reason: null, low_ram: false, allow_low_ram: false, custom_model: false, download: null,
});

const handlers = {
  get_settings: () => settingsView(),
  save_settings: ({ values }) => {
    settingsValues = JSON.parse(JSON.stringify(values));
    return settingsView();
  },
  pick_folder: () => null,
  test_destination: ({ template }) => ({ dir: `/home/utente/Scrivania/${template}`, warning: null }),
  get_hardware: () => sampleHardware(),
  set_model: () => sampleHardware(),
  delete_model: () => sampleHardware(),
  set_autostart: ({ enabled }) => ({ available: true, enabled, blocked: null }),
  open_welcome: () => null,
  open_licenses: () => null,
  open_project_page: () => null,
  finish_welcome: () => null,
  undo_last: () => ({ restored: [], removed: [], renamed: [], kept: [] }),
  clear_history: () => null,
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
  // A page test may script any command: window.__standIn = {name: (args) => answer}.
  const scripted = globalThis.__standIn?.[name];
  if (scripted) {
    await delay(5);
    return scripted(args);
  }
  const handler = handlers[name];
  if (!handler) throw `Comando non disponibile nel browser: ${name}`;
  await delay(60);
  return handler(args);
}
