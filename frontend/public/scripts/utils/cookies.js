// The page's two cookies (current song, play queue). The web view refuses a
// cookie whose name and value exceed 4096 bytes and keeps the previous one.
import { cookieMaxAge } from '../config.js';

export function setCookie(name, value, maxAge = cookieMaxAge) {
  try {
    document.cookie = `${name}=${encodeURIComponent(value)}; path=/; max-age=${maxAge}; SameSite=Lax`;
  } catch {
    // cookies disabled: nothing persists, playback goes on
  }
}

export function getCookie(name) {
  let text;
  try {
    text = document.cookie || '';
  } catch {
    return '';
  }
  const prefix = `${name}=`;
  const entry = text.split('; ').find((part) => part.startsWith(prefix));
  if (entry === undefined) return '';
  const raw = entry.slice(prefix.length);
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw; // written by something else with a stray "%": hand it over as stored
  }
}

export function deleteCookie(name) {
  try {
    document.cookie = `${name}=; path=/; max-age=0; SameSite=Lax`;
  } catch {
    // nothing to delete
  }
}
