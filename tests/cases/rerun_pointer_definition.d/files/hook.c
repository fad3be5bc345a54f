/* Calls through the handle_irq pointer with null, then returns 1. */
void (*handle_irq)(int *) __ro_after_init;

int set_handler(void)
{
  handle_irq(0);
  return 1;
}
