// Entry module of the page. It imports the shared modules first, so that `state`
// reads its saved values before anything else runs; feature modules add their
// imports and wiring here as they land.
import './state.js';
import './utils/dom.js';
