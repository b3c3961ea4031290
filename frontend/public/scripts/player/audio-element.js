// The page plays through one audio element at a time, `dom.audio` (id "audio").
// For a switch between tracks with no gap, the next track waits, loaded, on a
// second element, and when the playing track ends that element takes over: it
// gets the id, the handle and every listener added here.
//
// Listeners that follow "the playing element" (the deck, lyrics, presence, the
// media session) are added with `onAudioEvent`. Listeners that belong to one
// load of one element (a start's wait, a retry, the gain stage's) stay where
// they were put.
import { dom } from '../utils/dom.js';

export const AUDIO_ELEMENT_ID = 'audio';
export const STANDBY_ELEMENT_ID = 'audioStandby';

// What the element that takes over has already told while it waited, replayed
// to the followers so that they catch up (duration, position).
const CATCH_UP_EVENTS = ['loadedmetadata', 'durationchange', 'timeupdate'];

const followers = []; // { type, handler }

export function onAudioEvent(type, handler) {
  followers.push({ type, handler });
  dom.audio?.addEventListener(type, handler);
}

// A second element like the page's own, placed beside it, for a track to wait on.
export function makeStandbyElement() {
  const element = document.createElement('audio');
  element.id = STANDBY_ELEMENT_ID;
  element.preload = 'auto';
  dom.audio.after(element);
  return element;
}

// Makes `next` the page's element and answers the one it replaces, which keeps
// playing (the end of its track) but no longer speaks to the followers.
export function handOverAudioElement(next) {
  const before = dom.audio;
  if (!next || next === before) return before;
  for (const { type, handler } of followers) {
    before.removeEventListener(type, handler);
    next.addEventListener(type, handler);
  }
  before.id = STANDBY_ELEMENT_ID;
  next.id = AUDIO_ELEMENT_ID;
  dom.audio = next;
  // Only the followers hear these: the DASH player on the element must not.
  for (const type of CATCH_UP_EVENTS) {
    const event = new Event(type);
    for (const follower of followers) {
      if (follower.type !== type) continue;
      try {
        follower.handler.call(next, event);
      } catch (error) {
        console.error(`audio "${type}" listener failed:`, error);
      }
    }
  }
  return before;
}
