// The artist page: a hero with the picture, the name and Play All, Shuffle and
// Follow; the artist's popular tracks, which become the playback context; and the
// releases as album cards, split into albums and singles.
import { state } from '../state.js';
import { dom, makeElement } from '../utils/dom.js';
import { asText, shuffleSongsCopy } from '../utils/helpers.js';
import { flashToast } from '../ui/toast.js';
import { trackRow } from '../ui/track-row.js';
import { isFollowingArtist, setFollowedArtists, showAuthModal } from '../auth/auth.js';
import { setHoveredQueueSong } from '../queue/queue-manager.js';
import { highlightActive, openPageAddress, pageLoadFinished } from '../ui/navigation.js';
import {
  ARTIST_PICTURE_SIZE,
  POPULAR_TRACK_COUNT,
  albumAddress,
  albumRequestPath,
  albumSongRecords,
  artistRequestPath,
  artistSongRecord,
  discographyAddress,
  distinctSongs,
  groupReleases,
  listField,
  proxyImg,
  resizeCatalogueImage,
  sortReleases,
  withoutArtist,
} from './page-data.js';
import {
  emptyListGrid,
  fetchJsonIfOk,
  iconButton,
  image,
  isPhoneWindow,
  loadPageReply,
  openPage,
  openTrackMenu,
  playFromPageList,
  playListPosition,
  section,
  showPageMessage,
  useAsContext,
} from './page-view.js';
import { cssUrl } from '../player/deck-view.js';
import { setShuffle } from '../queue/transport.js';

function artistSource(name) {
  return { type: 'artist', id: name };
}

// ---- hero ----

function heroPicture(artist, name) {
  const picture = asText(artist.picture);
  if (!picture) {
    return {
      address: '',
      node: makeElement('div', 'artist-hero-placeholder', Array.from(name.trim() || '?')[0]),
    };
  }
  const address = resizeCatalogueImage(picture, ARTIST_PICTURE_SIZE);
  const img = image('artist-hero-img', address, name);
  img.loading = 'eager'; // the hero is the first thing on screen
  return { address, node: img };
}

function drawHero(artist, pageName, actions) {
  const name = asText(artist.name) || pageName;
  const hero = makeElement('div', 'artist-hero artist-header');
  const background = makeElement('div', 'artist-hero-bg');
  const { address, node: picture } = heroPicture(artist, name);
  if (address) background.style.backgroundImage = cssUrl(address);
  const content = makeElement('div', 'artist-hero-content');
  content.append(
    makeElement('h1', 'artist-hero-name', name),
    makeElement('div', 'artist-hero-stats'),
  );
  if (isPhoneWindow()) hero.append(background, actions, picture, content);
  else {
    content.append(actions);
    hero.append(background, picture, content);
  }
  return hero;
}

// ---- follow ----

async function sendFollow(path, artistName) {
  const response = await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username: state.currentUser, artistName }),
  });
  return response.ok;
}

function showFollowState(button, artistName) {
  const following = isFollowingArtist(artistName);
  button.classList.toggle('following', following);
  button.setAttribute('aria-pressed', String(following));
}

// Wired only for a user signed in when the page is drawn.
function wireFollow(button, artistName) {
  showFollowState(button, artistName);
  if (!state.currentUser) return;
  let busy = false;
  button.addEventListener('click', async () => {
    if (!state.currentUser) {
      showAuthModal();
      return;
    }
    if (busy) return; // one request at a time, so that the state shown is the one sent
    busy = true;
    const unfollow = isFollowingArtist(artistName);
    try {
      if (!(await sendFollow(unfollow ? '/artists/unfollow' : '/artists/follow', artistName)))
        return;
      if (unfollow) {
        setFollowedArtists(withoutArtist(state.followedArtists, artistName));
        flashToast('Unfollowed artist');
      } else {
        setFollowedArtists([
          ...(Array.isArray(state.followedArtists) ? state.followedArtists : []),
          artistName,
        ]);
        flashToast('Following artist');
      }
      showFollowState(button, artistName);
    } catch (error) {
      console.error('Follow request failed:', error);
      flashToast('Failed to update follow status', 'error');
    } finally {
      busy = false;
    }
  });
}

// ---- popular tracks ----

function popularTrackItem(track, song, position, onPlay) {
  const meta = asText(track.album)
    ? `${asText(track.artist)} \u00b7 ${asText(track.album)}`
    : asText(track.artist);
  return trackRow(song, {
    layout: 'artist',
    number: position + 1,
    artwork: proxyImg(track.album_pic),
    artists: meta,
    plainArtists: true,
    onMenu: openTrackMenu,
    more: false,
    onPlay,
    onHover: setHoveredQueueSong,
  });
}

// ---- releases ----

// Plays an album from a card's buttons: its tracks become the list and the
// context; `position` picks the first track to play.
async function playRelease(release, { shuffled }, isCurrent) {
  const id = asText(release.id).trim();
  if (!id) return;
  const reply = await fetchJsonIfOk(albumRequestPath(id, { encode: false }));
  if (!isCurrent()) return;
  const songs = albumSongRecords(reply, { cover: '' });
  if (songs.length === 0) return;
  useAsContext(songs, { type: 'album', id });
  const position = shuffled ? Math.floor(Math.random() * songs.length) : 0;
  const firstTrack = listField(reply, 'tracks').find(
    (track) => asText(track.id).trim() === songs[position].videoId,
  );
  playListPosition(position, { album: shuffled ? '' : asText(firstTrack?.album) });
}

function albumCard(release, pageName, isCurrent) {
  const title = asText(release.title);
  const id = asText(release.id).trim();
  const card = makeElement('div', 'artist-album-card');
  const cover = makeElement('div', 'artist-album-cover-wrap');
  const overlay = makeElement('div', 'artist-album-overlay');
  const play = iconButton('album-play-btn', 'Play', 'icon-play');
  const shuffle = iconButton('album-shuffle-btn', 'Shuffle', 'icon-shuffle');
  overlay.append(play, shuffle);
  cover.append(image('artist-album-cover', proxyImg(release.cover), title), overlay);
  const info = makeElement('div', 'artist-album-info');
  info.append(
    makeElement('div', 'artist-album-title', title),
    makeElement('div', 'artist-album-artist', asText(release.artist) || pageName),
  );
  card.append(cover, info);
  if (id) {
    card.dataset.albumId = id;
    card.tabIndex = 0;
  }
  card.addEventListener('click', () => {
    if (id) openPageAddress(albumAddress(id));
  });
  card.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    event.stopPropagation();
  });
  for (const [button, shuffled] of [
    [play, false],
    [shuffle, true],
  ]) {
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      playRelease(release, { shuffled }, isCurrent).catch((error) =>
        console.error('Album play failed:', error),
      );
    });
  }
  return card;
}

function releasesSection(heading, className, releases, pageName, isCurrent, { own = true } = {}) {
  const node = makeElement('section', className);
  const header = makeElement('div', 'artist-section-header');
  header.append(makeElement('h2', 'artist-section-title', heading));
  if (own) {
    // the discography lists the artist's own releases only
    const discography = makeElement('button', 'discography-btn', 'See Discography');
    discography.type = 'button';
    discography.append(makeElement('span', 'icon-mask icon-arrow-right'));
    discography.addEventListener('click', () => openPageAddress(discographyAddress(pageName)));
    header.append(discography);
  }
  const grid = makeElement('div', 'artist-albums-grid');
  for (const release of releases) grid.append(albumCard(release, pageName, isCurrent));
  node.append(header, grid);
  return node;
}

// ---- shuffle ----

// Every track of the artist's albums, in album order, each once; the artist's own
// tracks when no album gives any.
async function shuffleSource(reply, isCurrent) {
  const artist = reply.artist;
  const withIds = listField(reply, 'albums').filter((release) => asText(release.id).trim());
  let collected = [];
  if (artist && artist.id !== undefined && artist.id !== null && withIds.length > 0) {
    const replies = await Promise.all(
      withIds.map((release) =>
        fetchJsonIfOk(albumRequestPath(asText(release.id).trim(), { encode: false })),
      ),
    );
    if (!isCurrent()) return null;
    collected = distinctSongs(replies.filter(Boolean).map((album) => albumSongRecords(album)));
  }
  if (collected.length === 0)
    collected = distinctSongs([listField(reply, 'tracks').map(artistSongRecord)]);
  return collected;
}

function setShuffleMode(on) {
  setShuffle(on);
  document.getElementById('shuffleBtn')?.classList.toggle('active', on);
  dom.fpShuffle?.classList.toggle('active', on);
}

async function toggleArtistShuffle(reply, popular, pageName, isCurrent) {
  if (listField(reply, 'tracks').length === 0) return;
  setShuffleMode(!state.shuffleOn);
  if (!state.shuffleOn) {
    useAsContext(popular, artistSource(pageName));
    highlightActive();
    return;
  }
  const songs = await shuffleSource(reply, isCurrent);
  if (!songs || !isCurrent() || songs.length === 0) return;
  useAsContext(shuffleSongsCopy(songs), artistSource(pageName));
  playListPosition(0);
}

// ---- the page ----

// Plays a popular track; the popular tracks become the context again when an
// album card has replaced it.
function playPopular(popular, position, track, pageName) {
  playFromPageList(popular, position, artistSource(pageName), { album: asText(track?.album) });
}

function drawArtistPage(reply, pageName, isCurrent) {
  const artist = reply.artist !== null && typeof reply.artist === 'object' ? reply.artist : {};
  const tracks = listField(reply, 'tracks');
  const popularTracks = tracks.slice(0, POPULAR_TRACK_COUNT);
  const popular = popularTracks.map(artistSongRecord);
  const playable = popular.filter(Boolean);

  const grid = emptyListGrid();
  useAsContext(playable, artistSource(pageName));

  const playAll = iconButton('artist-play-all', 'Play All', 'icon-play');
  playAll.id = 'artistPlayAll';
  const shuffle = iconButton('dark-btn artist-shuffle-btn', 'Shuffle', 'icon-shuffle');
  const follow = iconButton('dark-btn artist-follow-btn', 'Follow Artist', 'icon-user');
  follow.id = 'artistFollowBtn';
  const actions = makeElement('div', 'artist-hero-actions');
  actions.append(playAll, shuffle, follow);
  grid.append(drawHero(artist, pageName, actions));
  wireFollow(follow, asText(artist.name) || pageName);

  // An artist with releases but no tracks of its own (Various Artists) has no
  // popular tracks; Play All then plays its first release.
  if (popularTracks.length > 0) {
    const popularSection = section('artist-section', 'Popular Tracks');
    const list = makeElement('div', 'artist-tracks-grid');
    popularTracks.forEach((track, position) => {
      const song = popular[position];
      if (!song) return; // a track without id cannot play
      list.append(
        popularTrackItem(track, song, position, () =>
          playPopular(playable, playable.indexOf(song), track, pageName),
        ),
      );
    });
    popularSection.append(list);
    grid.append(popularSection);
  }

  const { own, compilations } = ownAndCompilations(reply.albums);
  const appearsOn = listField(reply, 'appearsOn');
  playAll.addEventListener('click', () => {
    if (playable.length > 0) {
      playPopular(
        playable,
        0,
        popularTracks.find((track) => asText(track.id).trim() === playable[0].videoId),
        pageName,
      );
      return;
    }
    const first = [...own, ...compilations, ...appearsOn][0];
    if (first)
      playRelease(first, { shuffled: false }, isCurrent).catch((error) =>
        console.error('Album play failed:', error),
      );
  });
  shuffle.addEventListener('click', () => {
    toggleArtistShuffle(reply, playable, pageName, isCurrent).catch((error) =>
      console.error('Artist shuffle failed:', error),
    );
  });

  const { albums, singles } = groupReleases(own);
  if (albums.length > 0)
    grid.append(releasesSection('Albums', 'artist-section', albums, pageName, isCurrent));
  if (singles.length > 0)
    grid.append(
      releasesSection(
        'Singles and EPs',
        'artist-section singles-section',
        singles,
        pageName,
        isCurrent,
      ),
    );
  if (compilations.length > 0)
    grid.append(
      releasesSection(
        'Compilations',
        'artist-section compilations-section',
        sortReleases(compilations),
        pageName,
        isCurrent,
      ),
    );
  if (appearsOn.length > 0)
    grid.append(
      releasesSection(
        'Appears on',
        'artist-section appears-on-section',
        sortReleases(appearsOn),
        pageName,
        isCurrent,
        { own: false },
      ),
    );
  highlightActive();
}

// The artist's releases split into its own and the compilations it heads.
function ownAndCompilations(releases) {
  const all = Array.isArray(releases) ? releases : [];
  const isCompilation = (release) => asText(release?.type) === 'compilation';
  return {
    own: all.filter((release) => !isCompilation(release)),
    compilations: all.filter(isCompilation),
  };
}

// Whether a reply has anything to show: own tracks or any release.
function hasContent(reply) {
  return ['tracks', 'albums', 'appearsOn'].some((key) => listField(reply, key).length > 0);
}

export async function artistPageHandler(artistName) {
  const name = asText(artistName);
  const isCurrent = openPage(
    { type: 'artist', id: name },
    { title: name, skeletons: 5, clearRail: true },
  );
  const loaded = await loadPageReply(artistRequestPath(name), isCurrent, {
    failure: 'Could not load artist.',
    logLabel: 'Artist page load error:',
  });
  if (!loaded) return;
  const { reply } = loaded;
  if (!hasContent(reply)) {
    showPageMessage('No tracks found for this artist.');
  } else {
    drawArtistPage(reply, name, isCurrent);
  }
  pageLoadFinished(isCurrent);
}
