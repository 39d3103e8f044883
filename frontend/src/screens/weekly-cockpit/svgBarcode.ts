// Draws a bar-code SVG's bars straight onto a canvas. Only the stroked bar
// paths are read (M x y L x y segments); backgrounds and glyphs are skipped.

export interface BarcodeStroke {
  width: number;
  segments: [number, number, number, number][];
}

export interface SvgBarcode {
  width: number;
  height: number;
  strokes: BarcodeStroke[];
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

// The canvas operations the drawing needs (a CanvasRenderingContext2D has them all).
export type BarcodeCanvas = Pick<
  CanvasRenderingContext2D,
  'save' | 'restore' | 'beginPath' | 'moveTo' | 'lineTo' | 'stroke' | 'strokeStyle' | 'lineWidth' | 'lineCap' | 'imageSmoothingEnabled'
>;

const NUMBER = String.raw`[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?`;
const VIEW_BOX = new RegExp(String.raw`\bviewBox\s*=\s*["']\s*0[\s,]+0[\s,]+(${NUMBER})[\s,]+(${NUMBER})\s*["']`);
const SEGMENT = new RegExp(String.raw`M\s*(${NUMBER})[\s,]*(${NUMBER})\s*L\s*(${NUMBER})[\s,]*(${NUMBER})`, 'g');
const PATH = /<path\b([^>]*)>/g;
const ATTRIBUTE = /([A-Za-z_:][-\w:.]*)\s*=\s*(?:"([^"]*)"|'([^']*)')/g;
const BLACK = /^#?000000$/i;

function attributes(text: string): Map<string, string> {
  const found = new Map<string, string>();
  for (const m of text.matchAll(ATTRIBUTE)) found.set(m[1], m[2] ?? m[3]);
  return found;
}

export function readSvgBarcode(svg: string): SvgBarcode | null {
  const box = VIEW_BOX.exec(svg);
  if (!box) return null;
  const width = Number(box[1]);
  const height = Number(box[2]);
  if (!(Number.isFinite(width) && width > 0 && Number.isFinite(height) && height > 0)) return null;
  const strokes: BarcodeStroke[] = [];
  for (const path of svg.matchAll(PATH)) {
    const attrs = attributes(path[1]);
    const strokeWidth = Number(attrs.get('stroke-width'));
    const d = attrs.get('d');
    if (!BLACK.test(attrs.get('stroke') ?? '') || !(Number.isFinite(strokeWidth) && strokeWidth > 0) || !d) continue;
    const segments: BarcodeStroke['segments'] = [];
    for (const s of d.matchAll(SEGMENT)) segments.push([Number(s[1]), Number(s[2]), Number(s[3]), Number(s[4])]);
    strokes.push({ width: strokeWidth, segments });
  }
  return { width, height, strokes };
}

// Fits the bar code into the box, centred; true when at least one bar was drawn.
export function drawSvgBarcode(ctx: BarcodeCanvas, svg: string, box: Box): boolean {
  const barcode = readSvgBarcode(svg);
  if (!barcode) return false;
  const scale = Math.min(box.width / barcode.width, box.height / barcode.height);
  const left = box.x + (box.width - barcode.width * scale) / 2;
  const top = box.y + (box.height - barcode.height * scale) / 2;
  let drawn = 0;
  ctx.save();
  ctx.imageSmoothingEnabled = false;
  ctx.strokeStyle = '#000000';
  ctx.lineCap = 'butt';
  for (const stroke of barcode.strokes) {
    if (stroke.segments.length === 0) continue;
    ctx.lineWidth = stroke.width * scale;
    ctx.beginPath();
    for (const [x1, y1, x2, y2] of stroke.segments) {
      ctx.moveTo(left + x1 * scale, top + y1 * scale);
      ctx.lineTo(left + x2 * scale, top + y2 * scale);
    }
    ctx.stroke();
    drawn += stroke.segments.length;
  }
  ctx.restore();
  return drawn > 0;
}
