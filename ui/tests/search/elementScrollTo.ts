/** jsdom does not scroll elements; the virtualisers scroll only through scrollTo, which this makes move the element. */
export function stubElementScrollTo(): void {
  Object.defineProperty(HTMLElement.prototype, "scrollTo", {
    configurable: true,
    writable: true,
    value(this: HTMLElement, options: ScrollToOptions) {
      this.scrollTop = options.top ?? this.scrollTop;
      this.dispatchEvent(new Event("scroll"));
    },
  });
}
