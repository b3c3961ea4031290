// The page's accent colour taken from the playing track's artwork: the average
// of the artwork's coloured mid-tone pixels, sampled from a 40 x 40 reduction.

const SAMPLE_SIZE = 40;
const MIN_BRIGHTNESS = 30;
const MAX_BRIGHTNESS = 225;
const MIN_SPREAD = 20;

function hexByte(value) {
  const byte = Math.max(0, Math.min(255, Math.round(Number(value) || 0)));
  return byte.toString(16).padStart(2, '0');
}

// "#rrggbbaa" from components 0..255 and an alpha 0..1.
export function rgbaToHex(r, g, b, a) {
  return `#${hexByte(r)}${hexByte(g)}${hexByte(b)}${hexByte(Number(a) * 255)}`;
}

// `pixels`: RGBA bytes, four per pixel (alpha is ignored). Keeps pixels that are
// neither near black nor near white and not grey; answers their average, or
// the first pixel's colour when none qualifies.
export function extractAccentColor(pixels) {
  let red = 0;
  let green = 0;
  let blue = 0;
  let kept = 0;
  for (let i = 0; i + 2 < pixels.length; i += 4) {
    const r = pixels[i];
    const g = pixels[i + 1];
    const b = pixels[i + 2];
    const brightness = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const spread = Math.max(r, g, b) - Math.min(r, g, b);
    if (brightness >= MIN_BRIGHTNESS && brightness <= MAX_BRIGHTNESS && spread >= MIN_SPREAD) {
      red += r;
      green += g;
      blue += b;
      kept += 1;
    }
  }
  if (kept === 0) return rgbaToHex(pixels[0] ?? 0, pixels[1] ?? 0, pixels[2] ?? 0, 1);
  return rgbaToHex(Math.round(red / kept), Math.round(green / kept), Math.round(blue / kept), 1);
}

function decodeImage(address) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('artwork does not decode'));
    image.src = address;
  });
}

const relayPrefix = '/api/proxy-image?';

// The artwork's address on the catalogue's image relay. Catalogue records may
// already carry a relay address; it is used as it is, since the relay takes
// only image addresses of the image host, not its own.
export function relayAddress(imageUrl) {
  const address = String(imageUrl);
  return address.startsWith(relayPrefix) ? address : `${relayPrefix}url=${encodeURIComponent(address)}`;
}

// Fetches the artwork through the catalogue's image relay and answers its
// accent colour; rejects on an empty address, a refused request or an image
// that does not decode.
export async function getImageColors(imageUrl) {
  if (!imageUrl) throw new Error('no artwork address');
  const response = await fetch(relayAddress(imageUrl));
  if (!response.ok) throw new Error(`artwork request answered ${response.status}`);
  const bytes = await response.blob();
  const objectUrl = URL.createObjectURL(bytes);
  try {
    const image = await decodeImage(objectUrl);
    const canvas = document.createElement('canvas');
    canvas.width = SAMPLE_SIZE;
    canvas.height = SAMPLE_SIZE;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    if (!context) throw new Error('no drawing surface');
    context.drawImage(image, 0, 0, SAMPLE_SIZE, SAMPLE_SIZE);
    return extractAccentColor(context.getImageData(0, 0, SAMPLE_SIZE, SAMPLE_SIZE).data);
  } finally {
    URL.revokeObjectURL(objectUrl);
  }
}
