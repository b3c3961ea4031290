// Pure pieces of the catalogue pages (artist, album, track, discography): song
// records built from catalogue replies, releases sorted and split into albums
// and singles, album lengths, track details from what the page already knows,
// image addresses, the recent albums list and follow-name comparison. Nothing
// here touches the page, so every rule can be checked on its own.
import { TRACK_SNAPSHOT_PREFIX } from '../search/search-data.js';
import { asText, isRecord } from '../utils/values.js';

export const POPULAR_TRACK_COUNT = 12;
export const RECENT_ALBUMS_KEY = 'orvel_recent_albums';
export const RECENT_ALBUM_LIMIT = 6;
export const ARTIST_PICTURE_SIZE = 750;

// A list field of a reply; anything that is not a list counts as empty.
export function listField(reply, key) {
  const list = isRecord(reply) ? reply[key] : undefined;
  return Array.isArray(list) ? list.filter(isRecord) : [];
}

// ---- page addresses ----

export function artistAddress(name) {
  return `#artist/${encodeURIComponent(asText(name))}`;
}

export function discographyAddress(name) {
  return `#discography/${encodeURIComponent(asText(name))}`;
}

// Album ids go into the address as the catalogue gives them: the router hands
// them on undecoded.
export function albumAddress(id) {
  return `#album/${asText(id)}`;
}

export function artistRequestPath(name) {
  return `/api/artist/${encodeURIComponent(asText(name))}`;
}

export function albumRequestPath(id, { encode = true } = {}) {
  return `/api/album/${encode ? encodeURIComponent(asText(id)) : asText(id)}`;
}

export function trackRequestPath(id) {
  return `/api/track/${encodeURIComponent(asText(id))}`;
}

// ---- images ----

const sizedCdnEnding = /\/\d+x\d+\.jpg$/;

// A catalogue image address asking for `size` x `size`; other addresses unchanged.
export function resizeCatalogueImage(url, size) {
  const address = asText(url);
  return sizedCdnEnding.test(address)
    ? address.replace(sizedCdnEnding, `/${size}x${size}.jpg`)
    : address;
}

// An image address as the page loads it: outside https images through the relay.
export function proxyImg(url) {
  const address = asText(url);
  if (!address || address.startsWith('/api/')) return address;
  if (address.startsWith('https://')) return `/api/proxy-image?url=${encodeURIComponent(address)}`;
  return address;
}

// ---- song records ----

// The song record of one track of an artist reply, or null without an id.
export function artistSongRecord(track) {
  if (!isRecord(track)) return null;
  const videoId = asText(track.id).trim();
  if (!videoId) return null;
  return {
    videoId,
    title: asText(track.name),
    thumb: asText(track.album_pic),
    channel: asText(track.artist),
    duration: asText(track.duration_formatted),
  };
}

// Song records of an album reply's tracks, in album order; tracks without an id
// are left out. `cover` stands in for a track without its own artwork (the
// album's cover unless the caller names another, or '' for none).
export function albumSongRecords(
  reply,
  { cover = isRecord(reply) ? asText(reply.cover) : '' } = {},
) {
  const songs = [];
  for (const track of listField(reply, 'tracks')) {
    const videoId = asText(track.id).trim();
    if (!videoId) continue;
    songs.push({
      videoId,
      title: asText(track.name) || 'Unknown',
      thumb: asText(track.album_pic) || asText(cover),
      channel: asText(track.artist),
      duration: asText(track.duration_formatted),
    });
  }
  return songs;
}

// Records of `lists` in order, each id once (empty ids skipped).
export function distinctSongs(lists) {
  const seen = new Set();
  const songs = [];
  for (const list of lists) {
    for (const song of list) {
      if (!song || !song.videoId || seen.has(song.videoId)) continue;
      seen.add(song.videoId);
      songs.push(song);
    }
  }
  return songs;
}

// Whole minutes of a list of tracks: the sum of their `duration_ms`.
export function totalMinutes(tracks) {
  let milliseconds = 0;
  for (const track of Array.isArray(tracks) ? tracks : []) {
    const value = Number(isRecord(track) ? track.duration_ms : NaN);
    if (Number.isFinite(value) && value > 0) milliseconds += value;
  }
  return Math.floor(milliseconds / 60000);
}

// ---- releases ----

function yearText(release) {
  const year = asText(release.year).trim();
  return year || '0';
}

// Newest first by year, compared as text; a release without year counts as "0".
// Releases of the same year keep the catalogue's order.
export function sortReleases(albums) {
  return (Array.isArray(albums) ? albums.filter(isRecord) : [])
    .map((release, position) => ({ release, position }))
    .sort((a, b) => {
      const left = yearText(a.release);
      const right = yearText(b.release);
      if (left !== right) return left < right ? 1 : -1;
      return a.position - b.position;
    })
    .map(({ release }) => release);
}

// "album", "single" (singles and EPs) or null (not shown) for one release: by
// the catalogue's release type, else by its track count.
export function releaseKind(release) {
  if (!isRecord(release)) return null;
  const type = asText(release.type).toLowerCase();
  if (type === 'ep' || type === 'single') return 'single';
  if (type === 'album' || type === 'compilation') return 'album';
  if (release.trackCount === undefined || release.trackCount === null) return null;
  const count = Number(release.trackCount);
  if (!Number.isFinite(count)) return null;
  if (count > 2) return 'album';
  if (count === 0) return asText(release.id).trim() ? 'album' : null;
  if (count === 1 || count === 2) return 'single';
  return null;
}

// The releases of an artist reply, sorted and split by kind.
export function groupReleases(albums) {
  const groups = { albums: [], singles: [] };
  for (const release of sortReleases(albums)) {
    const kind = releaseKind(release);
    if (kind === 'album') groups.albums.push(release);
    else if (kind === 'single') groups.singles.push(release);
  }
  return groups;
}

// ---- track details ----

function detailsFromSong(song) {
  return {
    title: asText(song.title),
    artist: asText(song.channel) || asText(song.artist),
    cover: asText(song.thumb),
    duration: asText(song.duration),
    duration_ms: 0,
    albumId: '',
    album: '',
  };
}

export function trackSnapshotKeyFor(id) {
  return `${TRACK_SNAPSHOT_PREFIX}${asText(id)}`;
}

// What the page already knows of a track, first source with a title wins: its
// stored snapshot (text, possibly unreadable), then the current list, then the
// play queue. Null when none of them knows it.
export function knownTrackDetails(id, { snapshotText = null, currentList = [], queue = [] } = {}) {
  if (snapshotText) {
    try {
      const snapshot = JSON.parse(snapshotText);
      if (isRecord(snapshot) && asText(snapshot.title)) {
        return {
          title: asText(snapshot.title),
          artist: asText(snapshot.artist),
          cover: asText(snapshot.cover),
          duration: asText(snapshot.duration),
          duration_ms: 0,
          albumId: '',
          album: '',
        };
      }
    } catch {
      // unreadable: as if there were none
    }
  }
  for (const list of [currentList, queue]) {
    const song = (Array.isArray(list) ? list : []).find(
      (entry) => isRecord(entry) && asText(entry.videoId) === asText(id),
    );
    if (song && asText(song.title)) return detailsFromSong(song);
  }
  return null;
}

// Track details from the catalogue's track reply; null when it has no name.
export function trackDetailsFromReply(reply) {
  if (!isRecord(reply) || !asText(reply.name)) return null;
  const ms = Number(reply.duration_ms);
  return {
    title: asText(reply.name),
    artist: asText(reply.artist),
    cover: asText(reply.album_pic),
    duration: asText(reply.duration_formatted),
    duration_ms: Number.isFinite(ms) && ms > 0 ? ms : 0,
    albumId: asText(reply.albumId).trim(),
    album: asText(reply.album),
  };
}

// ---- recent albums ----

export function recentAlbumRecord(id, reply) {
  const album = isRecord(reply) ? reply : {};
  return {
    id: asText(id),
    title: asText(album.album) || 'Album',
    artist: asText(album.artist),
    cover: asText(album.cover),
  };
}

// The stored list with `record` in front, one record per id, at most six.
export function withRecentAlbum(storedText, record) {
  let list = [];
  try {
    const parsed = storedText ? JSON.parse(storedText) : [];
    if (Array.isArray(parsed)) list = parsed;
  } catch {
    // unreadable: start again
  }
  const others = list.filter((entry) => !isRecord(entry) || asText(entry.id) !== record.id);
  return [record, ...others].slice(0, RECENT_ALBUM_LIMIT);
}

// ---- following ----

function followKey(name) {
  return asText(name).trim().toLowerCase();
}

// The followed names without `name` (compared as isFollowingArtist does).
export function withoutArtist(followed, name) {
  const key = followKey(name);
  return (Array.isArray(followed) ? followed : []).filter((entry) => followKey(entry) !== key);
}
