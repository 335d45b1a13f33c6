// The speech bubble page. Its messages come with the pet's voice; until then
// it only settles its language and title.
import { tr } from './ipc.js';
import './window.js';

document.title = tr('Norvik – fumetto', 'Norvik – bubble');
