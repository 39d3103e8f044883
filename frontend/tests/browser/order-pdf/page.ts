// Test page of the order-list PDF: the very modules the weekly cockpit uses,
// built by Vite, with the bridge for the real back end's commands.
import { invokeCommand } from '../../../src/lib/bridge';
import { pdfByteList, renderOrderListPdf } from '../../../src/screens/weekly-cockpit/orderPdf';
import { buildPrintedLines, choosePackage, orderListInput } from '../../../src/screens/weekly-cockpit/orderPdfLines';

declare global {
  interface Window {
    orderPdfTest: typeof api;
  }
}

const api = { invokeCommand, renderOrderListPdf, pdfByteList, buildPrintedLines, choosePackage, orderListInput };
window.orderPdfTest = api;
