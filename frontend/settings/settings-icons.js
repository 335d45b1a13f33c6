// The ten tab icons of the settings page: 18-pixel line drawings in the
// program's shared icon style (24-unit grid, round 1.8 strokes).
import { svgIcon } from '../common/icons.js';

const size = 18;
const gear = 'M10.3 2.5h3.4l.5 2.6 1.9.8 2.2-1.5 2.4 2.4-1.5 2.2.8 1.9 2.6.5v3.4l-2.6.5-.8 1.9 1.5 2.2-2.4 2.4-2.2-1.5'
  + '-1.9.8-.5 2.6h-3.4l-.5-2.6-1.9-.8-2.2 1.5-2.4-2.4 1.5-2.2-.8-1.9-2.6-.5v-3.4l2.6-.5.8-1.9-1.5-2.2 2.4-2.4 2.2 1.5 1.9-.8z';

export const tabIcons = {
  organize: svgIcon('<path d="M3.5 6h11M3.5 11h8M3.5 16h5"/><path d="M18 5v13.5M14.8 15.5l3.2 3.2 3.2-3.2"/>', size),
  watch: svgIcon('<path d="M2.5 12S6 5.8 12 5.8 21.5 12 21.5 12 18 18.2 12 18.2 2.5 12 2.5 12z"/><circle cx="12" cy="12" r="3"/>', size),
  search: svgIcon('<circle cx="10.5" cy="10.5" r="6.5"/><path d="M15.3 15.3L21 21"/>', size),
  wisp: svgIcon('<path d="M12 11.5c-3 0-5.5 2.6-5.5 5.2 0 1.9 1.5 3 3.2 3 .9 0 1.5-.4 2.3-.4s1.4.4 2.3.4c1.7 0 3.2-1.1 3.2-3 0-2.6-2.5-5.2-5.5-5.2z"/>'
    + '<ellipse cx="5" cy="10" rx="1.7" ry="2.1"/><ellipse cx="9.2" cy="5.6" rx="1.8" ry="2.3"/>'
    + '<ellipse cx="14.8" cy="5.6" rx="1.8" ry="2.3"/><ellipse cx="19" cy="10" rx="1.7" ry="2.1"/>', size),
  focus: svgIcon('<circle cx="12" cy="13.5" r="7.5"/><path d="M12 13.5V9.2M9.5 2.8h5M12 2.8V6M18.2 6.6l1.6-1.6"/>', size),
  pause: svgIcon('<path d="M4 10h13v3.5a6.5 6.5 0 0 1-6.5 6.5A6.5 6.5 0 0 1 4 13.5z"/><path d="M17 11.2h1.2a2.6 2.6 0 0 1 0 5.2H16.6"/>'
    + '<path d="M8.2 3.3c-.9 1.1.9 2.1 0 3.3M12.2 3.3c-.9 1.1.9 2.1 0 3.3"/>', size),
  chat: svgIcon('<path d="M4.5 4.5h15a2 2 0 0 1 2 2v8.5a2 2 0 0 1-2 2h-8.7L6 20.5v-3.5H4.5a2 2 0 0 1-2-2V6.5a2 2 0 0 1 2-2z"/>'
    + '<path d="M7 9h10M7 12.5h6.5"/>', size),
  model: svgIcon('<rect x="6" y="6" width="12" height="12" rx="2"/><rect x="9.5" y="9.5" width="5" height="5" rx=".8"/>'
    + '<path d="M9.5 2.5V6M14.5 2.5V6M9.5 18v3.5M14.5 18v3.5M2.5 9.5H6M2.5 14.5H6M18 9.5h3.5M18 14.5h3.5"/>', size),
  system: svgIcon(`<path d="${gear}"/><circle cx="12" cy="12" r="3.2"/>`, size),
  info: svgIcon('<circle cx="12" cy="12" r="9"/><path d="M12 11v5.6"/><path d="M12 7.6h.01"/>', size),
};
