// The player's page events. The engine and the element's wiring raise them here;
// the areas above the engine (play queue, lyrics, presence, media session,
// navigation, the lists) listen instead of being called, so that the engine
// imports none of them. Every event is dispatched on `window`, so a listener's
// failure is reported like any other page error and never stops the engine or
// another listener.
//
//   songchange   the now-playing fields name a new track (detail: { id })
//   songload     the new track's source is on the element (detail: { id })
//   songplay     the track began to play after its start, or the user resumed it
//                (detail: { id, resumed })
//   songpause    the user paused (detail: { id })
//   songend      the track ran out, or is about to at a gapless switch (detail: { id })
//   songtime     the element's position moved (detail: { id, time })
//   streamattach a DASH player got this track's stream (detail: { player, onDetach }),
//                `onDetach(fn)` runs `fn` when the player moves on to another stream

/**
 * @typedef {'songchange'|'songload'|'songplay'|'songpause'|'songend'|'songtime'|'streamattach'} PlayerEventName
 */

/**
 * @param {PlayerEventName} name
 * @param {object} detail
 */
function raise(name, detail) {
  window.dispatchEvent(new CustomEvent(name, { detail }));
}

/**
 * Calls `listener` with the event's detail each time `name` is raised; answers
 * the function that stops listening.
 * @param {PlayerEventName} name
 * @param {(detail: any) => void} listener
 * @returns {() => void}
 */
export function onPlayerEvent(name, listener) {
  const handler = (event) => listener(event.detail ?? {});
  window.addEventListener(name, handler);
  return () => window.removeEventListener(name, handler);
}

/** @param {string} id */
export function raiseSongChange(id) {
  raise('songchange', { id });
}

/** @param {string} id */
export function raiseSongLoad(id) {
  raise('songload', { id });
}

/**
 * @param {string} id
 * @param {{ resumed: boolean }} how
 */
export function raiseSongPlay(id, { resumed }) {
  raise('songplay', { id, resumed });
}

/** @param {string} id */
export function raiseSongPause(id) {
  raise('songpause', { id });
}

/** @param {string} id */
export function raiseSongEnd(id) {
  raise('songend', { id });
}

/**
 * @param {string} id
 * @param {number} time seconds into the track
 */
export function raiseSongTime(id, time) {
  raise('songtime', { id, time });
}

/**
 * Tells the listeners that `player` streams the current track; answers the
 * function that runs what they asked to run once it moves on.
 * @param {object} player
 * @returns {() => void}
 */
export function raiseStreamAttach(player) {
  const detachers = [];
  raise('streamattach', { player, onDetach: (run) => detachers.push(run) });
  return () => {
    for (const run of detachers.splice(0)) {
      try {
        run();
      } catch (error) {
        console.error('stream detach failed:', error);
      }
    }
  };
}
