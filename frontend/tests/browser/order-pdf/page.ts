// Test page of the order-list PDF: the very modules the weekly cockpit uses,
// built by Vite, with the bridge for the real back end's commands.
import { argumentsText, invokeCommand } from '../../../src/lib/bridge';
import { renderOrderListPdf } from '../../../src/order-list/order-pdf';
import { buildPrintedLines, choosePackage, orderListInput } from '../../../src/order-list/order-pdf-lines';

declare global {
  interface Window {
    orderPdfTest: typeof api;
  }
}

const api = { invokeCommand, argumentsText, renderOrderListPdf, buildPrintedLines, choosePackage, orderListInput };
window.orderPdfTest = api;
