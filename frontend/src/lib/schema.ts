// zod as the screens use it. Without the JIT, zod never probes `new Function`,
// which the content security policy refuses and reports as a violation.
import { z } from 'zod';

z.config({ jitless: true });

export { z };
