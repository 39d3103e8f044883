// GS1 DataBar Limited symbols of a GTIN-14: as SVG text for the screen, and
// as bare bar widths for the order list, which draws them itself. The
// bar-code writer is loaded the first time a symbol is needed, never with the
// first screen.
import { validateGtin14 } from './gtin';

export interface DataBarLimitedOptions {
  includeText?: boolean;
  padding?: number;
}

export type DataBarLimitedResult =
  | { ok: true; svg: string; elementString: string }
  | { ok: false; message: string };

const WRITER_FAILED_TEXT = 'GS1データバー限定型を生成できませんでした。';

type Writer = typeof import('bwip-js/browser');
let writer: Promise<Writer> | null = null;

export function loadBarcodeWriter(): Promise<Writer> {
  writer ??= import('bwip-js/browser').catch((error: unknown) => {
    writer = null;
    throw error;
  });
  return writer;
}

// Gives the opening svg tag the size of its viewBox when it has none, so the
// symbol shows at its natural size.
export function sizeSvg(svg: string): string {
  const open = /<svg\b[^>]*>/.exec(svg);
  const box = open && /\bviewBox\s*=\s*["']([^"']*)["']/.exec(open[0]);
  if (!open || !box) return svg;
  const numbers = box[1].trim().split(/[\s,]+/).map(Number);
  const w = numbers[numbers.length - 2];
  const h = numbers[numbers.length - 1];
  if (!(Number.isFinite(w) && w > 0 && Number.isFinite(h) && h > 0)) return svg;
  let tag = open[0].slice(0, -1);
  if (!/\swidth\s*=/.test(tag)) tag += ` width="${Math.ceil(w)}"`;
  if (!/\sheight\s*=/.test(tag)) tag += ` height="${Math.ceil(h)}"`;
  if (!/\sstyle\s*=/.test(tag)) tag += ' style="display:block;height:auto;"';
  return svg.slice(0, open.index) + tag + '>' + svg.slice(open.index + open[0].length);
}

// A symbol's bars in modules, measured from the first bar's left edge:
// left edges and widths in turn. `width` runs to the last bar's right edge.
export interface DataBarLimitedBars {
  bars: number[];
  width: number;
}

export type DataBarLimitedBarsResult = ({ ok: true } & DataBarLimitedBars) | { ok: false; message: string };

function writerMessage(error: unknown): string {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return message.trim() ? message : WRITER_FAILED_TEXT;
}

// The writer's own encoding of the symbol, without drawing it: the order
// list draws a thousand symbols, and the writer's drawing and its SVG text
// would cost more than the encoding itself.
export async function makeDataBarLimitedBars(gtin: string): Promise<DataBarLimitedBarsResult> {
  const check = validateGtin14(gtin);
  if (!check.valid) return { ok: false, message: check.message || 'GTINを確認してください。' };
  try {
    // The encoder sits on the module's default export; the named `raw` is
    // the symbology of that name.
    const bwip = (await loadBarcodeWriter()) as unknown as { default: Pick<Writer, 'raw'> };
    const [symbol] = bwip.default.raw({ bcid: 'databarlimited', text: `(01)${check.normalized}` });
    // Bar and space widths in turn, starting with a bar (the first may be 0 wide).
    const widths = symbol && 'sbs' in symbol ? symbol.sbs : [];
    const bars: number[] = [];
    let x = 0;
    for (let i = 0; i < widths.length; i++) {
      if (i % 2 === 0 && widths[i] > 0) bars.push(x, widths[i]);
      x += widths[i];
    }
    if (bars.length === 0) return { ok: false, message: WRITER_FAILED_TEXT };
    const left = bars[0];
    for (let i = 0; i < bars.length; i += 2) bars[i] -= left;
    return { ok: true, bars, width: bars[bars.length - 2] + bars[bars.length - 1] };
  } catch (error) {
    return { ok: false, message: writerMessage(error) };
  }
}

export async function makeDataBarLimitedSvg(
  gtin: string,
  options: DataBarLimitedOptions = {},
): Promise<DataBarLimitedResult> {
  const { includeText = true, padding = 8 } = options;
  const check = validateGtin14(gtin);
  if (!check.valid) return { ok: false, message: check.message || 'GTINを確認してください。' };
  const elementString = `(01)${check.normalized}`;
  try {
    const bwip = await loadBarcodeWriter();
    const svg = bwip.databarlimited(
      {
        bcid: 'databarlimited',
        text: elementString,
        scale: 2,
        includetext: includeText,
        textsize: 7,
        textxalign: 'center',
        paddingleft: 16,
        paddingright: 16,
        paddingtop: padding,
        paddingbottom: padding,
        backgroundcolor: 'FFFFFF',
        barcolor: '000000',
      },
      bwip.drawingSVG(),
    );
    return { ok: true, svg: sizeSvg(svg), elementString };
  } catch (error) {
    return { ok: false, message: writerMessage(error) };
  }
}
