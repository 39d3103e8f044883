// The A4 order list: each page drawn on one off-screen canvas at twice its
// size, encoded as gray PNG image data and placed on a PDF page. The PDF
// writer is loaded the first time a list is made, never with the first
// screen.
import { wrapCanvasText } from './canvas-text';
import type { DataBarLimitedBars } from './data-bar-limited';
import {
  buildPrintedLines,
  formatQuantity,
  NO_BARCODE_TEXT,
  NO_CONVERSION_TEXT,
  nextTask,
  taskSlices,
  type PackageOverrides,
  type PrintedLine,
} from './order-pdf-lines';
import type { OrderRecommendationRow } from '../lib/types';
import { encodeGrayImage, GRAY_BITS, grayRowsLength, type GrayImage, type PixelLayout } from './gray-png';

export const LINES_PER_PAGE = 20;
export const PAGE_WIDTH = 794;
export const PAGE_HEIGHT = 1123;
const SCALE = 2;
// Noto Sans CJK JP before the generic family, so pages look the same on
// every machine this runs on.
export const FONT_FAMILY = "'Hiragino Sans', 'Yu Gothic', 'Meiryo', 'Noto Sans CJK JP', sans-serif";
export const CANVAS_FAILED_TEXT = 'PDF描画用のCanvasを作成できませんでした。';
const EMPTY_LIST_TEXT = 'PDFに出力する発注候補はありません。';

const TABLE_LEFT = 18;
const TABLE_TOP = 88;
const TABLE_WIDTH = 758;
const HEADER_HEIGHT = 28;
const LINE_HEIGHT = 48;
const COLUMN_EDGES = [288, 364, 554];
// A line's bar code: its box, and the symbol's quiet space on each side and
// bar height in modules (the width of the narrowest bar).
const BARCODE_BOX = { left: 598, top: 9, width: 190, height: 30 };
const BARCODE_QUIET_MODULES = 16;
const BARCODE_BAR_MODULES = 10;

type PageContext = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;
type PageCanvas = HTMLCanvasElement | OffscreenCanvas;

export interface OrderListInput {
  rows: readonly OrderRecommendationRow[];
  packageOverrides?: PackageOverrides;
  showZeroRows?: boolean;
  createdAt?: Date;
}

const createdAtFormat = new Intl.DateTimeFormat('ja-JP', {
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  hour12: false,
});

export function formatCreatedAt(time: Date): string {
  return createdAtFormat.format(time);
}

export function paginate<T>(lines: readonly T[]): T[][] {
  if (lines.length === 0) return [[]];
  const pages: T[][] = [];
  for (let i = 0; i < lines.length; i += LINES_PER_PAGE) pages.push(lines.slice(i, i + LINES_PER_PAGE));
  return pages;
}

type PdfWriter = typeof import('jspdf');
let pdfWriter: Promise<PdfWriter> | null = null;

// Page images reach the PDF writer as their PNG image data (2-bit gray,
// zlib, PNG row filters), which a PDF image takes as it is; the writer's own
// PNG support would decode and compress every page again in script. The
// writer finds the handler by the format name given to addImage.
const PAGE_IMAGE_FORMAT = 'TAVRELGRAYPAGE';
const pageImages = new WeakMap<Uint8Array, GrayImage>();

interface ImageApi {
  __addimage__: { arrayBufferToBinaryString(bytes: Uint8Array): string };
}

function addPageImageSupport(writer: PdfWriter): void {
  const api = writer.jsPDF.API as unknown as Record<string, unknown>;
  const name = `process${PAGE_IMAGE_FORMAT}`;
  if (typeof api[name] === 'function') return;
  api[name] = function (this: ImageApi, data: Uint8Array, index: number, alias: string) {
    const image = pageImages.get(data);
    if (!image) throw new Error(CANVAS_FAILED_TEXT);
    return {
      alias,
      index,
      data: this.__addimage__.arrayBufferToBinaryString(image.idat),
      filter: 'FlateDecode',
      decodeParameters: `/Predictor 15 /Colors 1 /BitsPerComponent ${GRAY_BITS} /Columns ${image.width}`,
      colorSpace: 'DeviceGray',
      bitsPerComponent: GRAY_BITS,
      width: image.width,
      height: image.height,
    };
  };
}

export function loadPdfWriter(): Promise<PdfWriter> {
  pdfWriter ??= import('jspdf').then(
    (writer) => {
      addPageImageSupport(writer);
      return writer;
    },
    (error: unknown) => {
      pdfWriter = null;
      throw error;
    },
  );
  return pdfWriter;
}

// An A4 portrait document, compressed, with one full-page image a page.
export function startA4Pdf(writer: PdfWriter): { addPage(image: GrayImage): void; bytes(): Uint8Array } {
  const doc = new writer.jsPDF({ orientation: 'portrait', unit: 'mm', format: 'a4', compress: true });
  let pages = 0;
  return {
    addPage(image) {
      if (pages > 0) doc.addPage('a4', 'portrait');
      pages += 1;
      pageImages.set(image.idat, image);
      doc.addImage(image.idat, PAGE_IMAGE_FORMAT, 0, 0, 210, 297, `page-${pages}`, 'FAST');
    },
    bytes: () => new Uint8Array(doc.output('arraybuffer')),
  };
}

function createPageCanvas(): PageCanvas {
  const width = PAGE_WIDTH * SCALE;
  const height = PAGE_HEIGHT * SCALE;
  if (typeof OffscreenCanvas !== 'undefined') return new OffscreenCanvas(width, height);
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

const RGB_FORMATS: readonly string[] = ['RGBA', 'RGBX', 'BGRA', 'BGRX'];
const PREPARE_BANDS = 16;

// Reads the drawn page's pixels. A fresh 14 MB image for every page costs
// more than drawing the page, so where the platform has video frames the
// canvas is copied into one buffer kept from page to page; elsewhere, or
// when the frame is not in an RGB format, the canvas's image data is taken.
class PagePixels {
  private buffer: Uint8Array<ArrayBuffer> | null = null;
  private framesWork = typeof VideoFrame !== 'undefined';

  constructor(
    readonly canvas: PageCanvas,
    readonly ctx: PageContext,
  ) {}

  static create(): PagePixels {
    const canvas = createPageCanvas();
    // A canvas read back once a page: kept in memory where frames are not
    // at hand, so that every read is not a copy from the graphics card.
    const options = { alpha: false, willReadFrequently: typeof VideoFrame === 'undefined' };
    const ctx = canvas.getContext('2d', options) as PageContext | null;
    if (!ctx) throw new Error(CANVAS_FAILED_TEXT);
    return new PagePixels(canvas, ctx);
  }

  // The canvas and the buffer (14 MB each) take their memory from the
  // system as they are first written, which can take a while: written a
  // band at a time, the page's event loop served between bands, so that the
  // first page does not hold the window up.
  async prepare(): Promise<void> {
    const { width, height } = this.canvas;
    const band = Math.ceil(height / PREPARE_BANDS);
    this.ctx.fillStyle = '#ffffff';
    for (let y = 0; y < height; y += band) {
      this.ctx.fillRect(0, y, width, band);
      // A pixel read makes the canvas draw what it was given.
      this.ctx.getImageData(0, y, 1, 1);
      await nextTask();
    }
    if (!this.framesWork) return;
    this.buffer = new Uint8Array(width * height * 4);
    const part = Math.ceil(this.buffer.length / PREPARE_BANDS);
    for (let at = 0; at < this.buffer.length; at += part) {
      this.buffer.fill(255, at, at + part);
      await nextTask();
    }
  }

  async read(): Promise<{ pixels: Uint8Array | Uint8ClampedArray; layout: PixelLayout }> {
    const { width, height } = this.canvas;
    if (this.framesWork) {
      try {
        const frame = new VideoFrame(this.canvas, { timestamp: 0 });
        try {
          const format = frame.format;
          if (format && RGB_FORMATS.includes(format) && frame.displayWidth === width && frame.displayHeight === height) {
            const size = frame.allocationSize();
            if (!this.buffer || this.buffer.length < size) this.buffer = new Uint8Array(size);
            const [plane] = await frame.copyTo(this.buffer);
            return {
              pixels: this.buffer.subarray(plane.offset),
              layout: { width, height, stride: plane.stride, redFirst: format.startsWith('RGB') },
            };
          }
        } finally {
          frame.close();
        }
      } catch {
        // A platform whose frames cannot take a canvas.
      }
      this.framesWork = false;
    }
    return { pixels: this.ctx.getImageData(0, 0, width, height).data, layout: { width, height, stride: width * 4, redFirst: true } };
  }
}

interface PageInfo {
  number: number;
  pageCount: number;
  totalLines: number;
  createdAt: string;
}

// Fits the symbol and its quiet space to the width of the box, bars centred
// in its height: [x, y, width, height] of each bar.
export function barRectangles(symbol: DataBarLimitedBars, boxLeft: number, boxTop: number): [number, number, number, number][] {
  const module = BARCODE_BOX.width / (symbol.width + 2 * BARCODE_QUIET_MODULES);
  const left = boxLeft + BARCODE_QUIET_MODULES * module;
  const height = Math.min(BARCODE_BOX.height, BARCODE_BAR_MODULES * module);
  const top = boxTop + (BARCODE_BOX.height - height) / 2;
  const rectangles: [number, number, number, number][] = [];
  for (let i = 0; i < symbol.bars.length; i += 2) {
    rectangles.push([left + symbol.bars[i] * module, top, symbol.bars[i + 1] * module, height]);
  }
  return rectangles;
}

function drawPage(ctx: PageContext, lines: readonly PrintedLine[], page: PageInfo): void {
  const font = (weight: number, size: number) => {
    ctx.font = `${weight} ${size}px ${FONT_FAMILY}`;
  };
  const text = (value: string, x: number, y: number, weight: number, size: number) => {
    font(weight, size);
    ctx.fillText(value, x, y);
  };
  const rule = (x1: number, y1: number, x2: number, y2: number) => {
    ctx.beginPath();
    ctx.moveTo(x1 + 0.5, y1 + 0.5);
    ctx.lineTo(x2 + 0.5, y2 + 0.5);
    ctx.stroke();
  };

  ctx.setTransform(SCALE, 0, 0, SCALE, 0, 0);
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, PAGE_WIDTH, PAGE_HEIGHT);
  ctx.fillStyle = '#000000';
  ctx.strokeStyle = '#000000';
  ctx.lineWidth = 1;
  ctx.textBaseline = 'top';
  ctx.textAlign = 'left';

  text('発注リスト', 18, 24, 900, 25);
  text('作成日: ' + page.createdAt, 610, 24, 700, 11);
  text('全医薬品数: ' + formatQuantity(page.totalLines), 610, 41, 700, 11);
  rule(18, 68, 776, 68);

  const rows = Math.max(1, lines.length);
  const tableHeight = HEADER_HEIGHT + rows * LINE_HEIGHT;
  ctx.strokeRect(TABLE_LEFT + 0.5, TABLE_TOP + 0.5, TABLE_WIDTH, tableHeight);
  for (const x of COLUMN_EDGES) rule(x, TABLE_TOP, x, TABLE_TOP + tableHeight);
  const bodyTop = TABLE_TOP + HEADER_HEIGHT;
  rule(TABLE_LEFT, bodyTop, TABLE_LEFT + TABLE_WIDTH, bodyTop);
  for (let k = 1; k <= rows; k++) rule(TABLE_LEFT, bodyTop + k * LINE_HEIGHT, TABLE_LEFT + TABLE_WIDTH, bodyTop + k * LINE_HEIGHT);

  text('医薬品名', 26, 96, 800, 12);
  text('発注量', 296, 96, 800, 12);
  text('包装単位', 372, 96, 800, 12);
  text('バーコード', 562, 96, 800, 12);

  if (lines.length === 0) text(EMPTY_LIST_TEXT, 26, 132, 600, 14);

  const measure = (value: string) => ctx.measureText(value).width;
  lines.forEach((line, k) => {
    const y = bodyTop + k * LINE_HEIGHT;

    font(600, 11);
    wrapCanvasText(line.drugName, 254, 2, measure).forEach((part, i) => ctx.fillText(part, 26, y + 12 + i * 14));

    const converted = line.quantityText !== NO_CONVERSION_TEXT;
    const size = converted ? 20 : 11;
    font(converted ? 750 : 650, size);
    const quantityWidth = measure(line.quantityText);
    ctx.fillText(
      line.quantityText,
      288 + Math.max(0, (76 - quantityWidth) / 2),
      y + Math.max(0, (LINE_HEIGHT - size) / 2) - 1,
    );

    font(600, 10);
    ctx.fillText(wrapCanvasText(line.packageText, 174, 1, measure)[0], 372, y + 7);
    font(500, 9);
    ctx.fillText(wrapCanvasText(line.calculationText, 174, 1, measure)[0], 372, y + 28);

    if (line.barcode) {
      for (const [bx, by, bw, bh] of barRectangles(line.barcode, BARCODE_BOX.left, y + BARCODE_BOX.top)) ctx.fillRect(bx, by, bw, bh);
    } else {
      text(NO_BARCODE_TEXT, 598, y + 17, 600, 11);
    }
  });

  text(`${page.number} / ${page.pageCount}`, 744, 1098, 600, 10);
}

// The order list's PDF bytes. Rows with nothing to order are left out
// unless showZeroRows is set; no line at all gives one page saying so.
export async function renderOrderListPdf(input: OrderListInput): Promise<Uint8Array> {
  const createdAt = formatCreatedAt(input.createdAt ?? new Date());
  const [lines, writer] = await Promise.all([
    buildPrintedLines(input.rows, input.packageOverrides, input.showZeroRows ?? false),
    loadPdfWriter(),
  ]);
  const pages = paginate(lines);
  if (typeof document !== 'undefined' && document.fonts) await document.fonts.ready;

  const page = PagePixels.create();
  await page.prepare();
  const rows = new Uint8Array(grayRowsLength(page.canvas.width, page.canvas.height));
  const pdf = startA4Pdf(writer);
  // The page stays responsive: the event loop gets its turn between pages.
  const slice = taskSlices();
  for (let i = 0; i < pages.length; i++) {
    drawPage(page.ctx, pages[i], { number: i + 1, pageCount: pages.length, totalLines: lines.length, createdAt });
    const { pixels, layout } = await page.read();
    pdf.addPage(await encodeGrayImage(pixels, layout, rows));
    await slice();
  }
  return pdf.bytes();
}
