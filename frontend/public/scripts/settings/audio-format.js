// The audio format a stream or download asks for: the chosen one, or the small
// data-saver one while that setting is on.
import { state } from '../state.js';

export function effectiveFormat() {
  return state.dataSaver ? 'data_saver' : state.audioFormat;
}
