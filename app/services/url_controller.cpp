#include "services/url_controller.h"

#include "services/books_server.h"

UrlController::UrlController() : url(BooksServer::baseUrl()) {}
