'use strict';
// Marks the page as the pet window before the pet script runs there: it then only draws and reports presses.
window.__VEKRA_PET_WINDOW = true;
