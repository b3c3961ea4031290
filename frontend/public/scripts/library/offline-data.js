// The offline store's records and the texts drawn from them, as plain functions
// of their inputs: download jobs made from song records, the track record a
// finished download leaves, stored file names, size texts, the grouping of the
// download list and the messages of a failed download.
import { asText, sanitizeFilename } from '../utils/helpers.js';

export const JOB_QUEUED = 'queued';
export const JOB_DOWNLOADING = 'downloading';
export const JOB_COMPLETED = 'completed';
export const JOB_ERROR = 'error';

// Stored files keep one extension whatever their format: the track record says the format.
export const OFFLINE_FILE_EXTENSION = '.audio';

export const QUOTA_MESSAGE = 'Not enough storage space for offline tracks';
export const INCOMPLETE_MESSAGE = 'Download incomplete, try again';

export function offlineTrackId(song) {
  return asText(song?.videoId || song?.id).trim();
}

export function offlineFileName(videoId) {
  return sanitizeFilename(videoId) + OFFLINE_FILE_EXTENSION;
}

// A queued download job for `song` (without its generated id).
export function downloadJob(song, format, now = Date.now()) {
  return {
    videoId: offlineTrackId(song),
    title: asText(song?.title || song?.name) || 'Unknown',
    artist: asText(song?.channel || song?.artist),
    thumbnail: asText(song?.thumb || song?.thumbnail),
    format: asText(format) || 'mp3',
    status: JOB_QUEUED,
    progress: 0,
    createdAt: now,
  };
}

// The POST body of a job's download.
export function downloadRequestBody(job, username) {
  return {
    username: asText(username),
    videoId: job.videoId,
    title: job.title,
    artist: job.artist,
    thumbnail: job.thumbnail,
    format: job.format,
  };
}

// The size the reply announces; 0 when absent or not a decimal number.
export function announcedSize(header) {
  const value = asText(header).trim();
  return /^\d+$/.test(value) ? Number.parseInt(value, 10) : 0;
}

// What a finished download keeps beside its file.
export function downloadedTrack(job, { format, fileSize }, now = Date.now()) {
  return {
    videoId: job.videoId,
    title: job.title,
    artist: job.artist,
    thumbnail: job.thumbnail,
    filename: offlineFileName(job.videoId),
    format: asText(format) || 'mp3',
    fileSize,
    downloadedAt: now,
  };
}

const MEDIA_TYPES = {
  mp3: 'audio/mpeg',
  flac: 'audio/flac',
  m4a: 'audio/mp4',
  ogg: 'audio/ogg',
  opus: 'audio/ogg',
};

// The type a stored file is played as: its own format's, so that a strict
// media pipeline is not told that FLAC or AAC bytes are MP3.
export function offlineMediaType(format) {
  return MEDIA_TYPES[asText(format).toLowerCase()] ?? 'audio/mpeg';
}

export function formatBytes(bytes) {
  if (bytes > 1048576) return `${(bytes / 1048576).toFixed(1)} MB`;
  if (bytes > 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${bytes} B`;
}

// The download list's groups: jobs still to do (queued and downloading, in
// creation order) and failed jobs. Completed jobs are shown as their tracks.
export function downloadListGroups(jobs) {
  const list = Array.isArray(jobs) ? jobs : [];
  const inCreationOrder = (a, b) => (a.id ?? 0) - (b.id ?? 0);
  return {
    active: list
      .filter((job) => job.status === JOB_QUEUED || job.status === JOB_DOWNLOADING)
      .sort(inCreationOrder),
    errored: list.filter((job) => job.status === JOB_ERROR).sort(inCreationOrder),
  };
}

// How far a running download is, in whole percent (never 100 before it is
// stored), or null while the size of the file is not known.
export function progressPercent(progress) {
  const received = Number(progress?.received);
  const total = Number(progress?.total);
  if (!(total > 0) || !(received >= 0)) return null;
  return Math.min(99, Math.floor((received / total) * 100));
}

// The line under a job's title: its artist, a middle dot and where it stands;
// a running download with `progress` (`{ received, total }`) tells how far it is.
export function jobLine(job, progress = null) {
  let where;
  if (job.status === JOB_DOWNLOADING) {
    const percent = progressPercent(progress);
    if (percent !== null) where = `Downloading... ${percent}%`;
    else if (Number(progress?.received) > 0)
      where = `Downloading... ${formatBytes(Number(progress.received))}`;
    else where = 'Downloading...';
  } else if (job.status === JOB_ERROR) where = `Error: ${asText(job.error) || 'Unknown'}`;
  else where = 'Queued';
  return `${asText(job.artist)} \u00b7 ${where}`;
}

export function trackLine(track) {
  return `${asText(track.artist)} \u00b7 ${formatBytes(Number(track.fileSize) || 0)}`;
}

// Whether `error` is the storage refusing more data (quota full or denied).
export function isQuotaError(error) {
  const name = asText(error?.name);
  return (
    name === 'QuotaExceededError' || name === 'NS_ERROR_DOM_QUOTA_REACHED' || error?.code === 22
  );
}

// The message a failed job records: the storage's refusal in plain words,
// else the failure's own message.
export function downloadFailureMessage(error) {
  if (isQuotaError(error)) return QUOTA_MESSAGE;
  const message =
    error instanceof Error || typeof error?.message === 'string' ? error.message : asText(error);
  return asText(message) || 'Download failed';
}

// The error text of a refused download: the JSON body's `error`, else the
// reply's status text, else a fixed text.
export function refusalMessage(bodyText, statusText) {
  let reason;
  try {
    const body = JSON.parse(bodyText);
    reason = body && typeof body === 'object' ? asText(body.error) : '';
  } catch {
    reason = asText(statusText);
  }
  return reason || 'Download failed';
}

export function songCountText(count) {
  return `${count} song${count === 1 ? '' : 's'}`;
}

// The jobs that saving a list of songs adds: one per song neither `stored` nor
// `pending` (ids), first appearance first, so that a list naming a song twice
// fetches it once. `alreadySaved` counts the songs already stored.
export function jobsToSave(songs, { stored = [], pending = [], format = 'mp3' }, now = Date.now()) {
  const storedIds = new Set(stored.map(String));
  const skip = new Set([...storedIds, ...pending.map(String)]);
  const queued = [];
  let alreadySaved = 0;
  for (const song of Array.isArray(songs) ? songs : []) {
    const id = offlineTrackId(song);
    if (!id) continue;
    if (skip.has(id)) {
      if (storedIds.has(id)) alreadySaved += 1;
      storedIds.delete(id); // counted once
      continue;
    }
    skip.add(id);
    queued.push(downloadJob(song, format, now));
  }
  return { queued, alreadySaved };
}

// What the stored files take, in bytes: a blob's size, or the bytes that base64
// text stands for.
export function storedBytes(files) {
  let total = 0;
  for (const file of Array.isArray(files) ? files : []) {
    const data = file?.data;
    if (typeof data === 'string') total += Math.floor((data.replace(/=+$/, '').length * 3) / 4);
    else if (typeof data?.size === 'number' && Number.isFinite(data.size)) total += data.size;
  }
  return total;
}
